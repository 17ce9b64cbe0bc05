#pragma once
// The mail composer. Sending hands the message to the desktop's mail program (xdg-email)
// when there is one; otherwise the message is written as an .eml file (RFC 5322, MIME,
// attachments in base64) that any mail program opens as a draft. The delegate hears the
// outcome and dismisses the composer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "ui/ViewController.h"

namespace ui {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result,
                                                const std::optional<foundation::Error>& error) = 0;
};

class MailComposeViewController : public ViewController {
public:
    using Ptr = std::shared_ptr<MailComposeViewController>;
    struct Attachment {
        std::vector<std::uint8_t> data;
        std::string mimeType;
        std::string fileName;
    };

    MailComposeViewController();
    ~MailComposeViewController() override;
    const char* className() const override { return "MailComposeViewController"; }

    // True when a message can leave: a mail program or a writable drafts folder.
    static bool canSendMail();
    // Where messages are written without a mail program (default: the caches folder).
    static std::string draftsDirectory();
    static void setDraftsDirectory(std::string path);

    // Addresses that are malformed (no "@", blanks or line breaks, a leading "-") are left out.
    void setToRecipients(std::vector<std::string> addresses);
    void setCcRecipients(std::vector<std::string> addresses);
    void setBccRecipients(std::vector<std::string> addresses);
    const std::vector<std::string>& toRecipients() const { return to_; }
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    const std::vector<std::string>& bccRecipients() const { return bcc_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& subject() const { return subject_; }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        html_ = isHTML;
    }
    const std::string& messageBody() const { return body_; }
    bool isBodyHTML() const { return html_; }
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType,
                           std::string fileName);
    const std::vector<Attachment>& attachments() const { return attachments_; }

    // Not owned.
    MailComposeViewControllerDelegate* mailComposeDelegate() const { return delegate_; }
    void setMailComposeDelegate(MailComposeViewControllerDelegate* d) { delegate_ = d; }

    // The person taps Send / Cancel (tests call these). The delegate hears the result on a
    // later turn of the main run loop.
    void send();
    void cancel();
    // The file written by the last send without a mail program.
    const std::string& savedFilePath() const { return savedPath_; }

    // The whole message as RFC 5322 text with CRLF line ends.
    std::string messageText() const;

private:
    void finish(MailComposeResult result, std::optional<foundation::Error> error);
    std::optional<foundation::Error> writeAttachmentFiles(std::vector<std::string>& paths) const;

    std::vector<std::string> to_, cc_, bcc_;
    std::string subject_, body_;
    bool html_ = false;
    std::vector<Attachment> attachments_;
    MailComposeViewControllerDelegate* delegate_ = nullptr;
    std::string savedPath_;
    bool finished_ = false;
};

}  // namespace ui

/*
 * Builds a mail from recipients, subject, body and attachments and hands it on by one of two
 * routes. Setters filter the addresses and MIME types as they arrive. Sending prefers the
 * xdg-email program, with attachments written to files for it; if that is absent or does not
 * start, the whole message is saved as an .eml draft instead. Every outcome passes through
 * finish(), which lets a controller finish once and tells the delegate later, on the main run
 * loop.
 */
#include "ui/MailComposeViewController.h"

#include <ctime>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UUID.h"
#include "ui/Application.h"
#include "ui/ProgramLauncher.h"

namespace ui {

namespace {
const foundation::Logger& mailComposeViewControllerLog() {
    static foundation::Logger logger("ui", "Mail");
    return logger;
}

// No value means the caches directory is used; the setting is shared by all controllers.
std::optional<std::string>& draftsSetting() {
    static std::optional<std::string> dir;
    return dir;
}

// A leading dash would read as an option on the xdg-email command line, and commas, quotes or
// angle brackets would upset the joined header lists. The bytes are compared as unsigned, so those
// of UTF-8 letters are not mistaken for control characters.
bool validAddress(const std::string& a) {
    if (a.empty() || a[0] == '-' || a.find('@') == std::string::npos) return false;
    for (unsigned char c : a)
        if (c <= ' ' || c == 0x7f || c == ',' || c == '<' || c == '>' || c == '"') return false;
    return true;
}

// Malformed entries are dropped and the rest kept in order; the log line leaves the address itself
// out.
std::vector<std::string> validAddresses(std::vector<std::string> in) {
    std::vector<std::string> out;
    for (auto& a : in) {
        if (validAddress(a))
            out.push_back(std::move(a));
        else
            mailComposeViewControllerLog().info("left out a malformed recipient");
    }
    return out;
}

// Line breaks would start new header fields; they become blanks.
std::string oneLine(std::string s) {
    for (auto& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string base64(const std::uint8_t* data, size_t size) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    // Three bytes make 24 bits, read as four 6-bit indexes; missing bytes count as zero and show
    // as '='. The single byte 0x4D gives indexes 19 and 16, hence "TQ==".
    for (size_t i = 0; i < size; i += 3) {
        unsigned n = data[i] << 16;
        if (i + 1 < size) n |= data[i + 1] << 8;
        if (i + 2 < size) n |= data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::string base64(const std::string& s) {
    return base64(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Base64 in lines of 76 characters.
std::string base64Body(const std::uint8_t* data, size_t size) {
    std::string b = base64(data, size), out;
    // The last line gets its line break too, so the boundary that follows starts on a line of its
    // own. Empty data gives no lines.
    for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
    return out;
}

// Printable ASCII stays; anything else becomes an RFC 2047 encoded word.
std::string headerText(const std::string& s) {
    // One such byte encodes the whole string, not just that character: "é" (C3 A9) becomes
    // "=?UTF-8?B?w6k=?=".
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f) return "=?UTF-8?B?" + base64(s) + "?=";
    return s;
}

// A file name for a quoted header parameter and for the folder handed to xdg-email.
std::string safeFileName(const std::string& name, size_t index) {
    std::string n = name;
    for (auto& c : n)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    // Numbered by position, so replaced names stay distinct: index 0 gives "attachment-1".
    if (!foundation::paths::isPlainFileName(n)) n = "attachment-" + std::to_string(index + 1);
    return n;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& a : v) s += (s.empty() ? "" : ", ") + a;
    return s;
}

std::string rfc5322Date(foundation::Date date) {
    // Converted as UTC, which is what makes the fixed +0000 offset right.
    std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}
}  // namespace

MailComposeViewController::MailComposeViewController() = default;

MailComposeViewController::~MailComposeViewController() = default;

std::string MailComposeViewController::draftsDirectory() {
    return draftsSetting() ? *draftsSetting() : foundation::paths::cachesDirectory();
}

void MailComposeViewController::setDraftsDirectory(std::string path) {
    if (path.empty())
        draftsSetting().reset();
    else
        draftsSetting() = std::move(path);
}

// True if either route of send() is open; the drafts folder is not looked at when xdg-email is
// available.
bool MailComposeViewController::canSendMail() {
    return Application::shared().launcher().isAvailable("xdg-email") ||
           foundation::paths::ensureDirectory(draftsDirectory());
}

void MailComposeViewController::setToRecipients(std::vector<std::string> a) {
    to_ = validAddresses(std::move(a));
}
void MailComposeViewController::setCcRecipients(std::vector<std::string> a) {
    cc_ = validAddresses(std::move(a));
}
void MailComposeViewController::setBccRecipients(std::vector<std::string> a) {
    bcc_ = validAddresses(std::move(a));
}

void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data,
                                                  std::string mimeType, std::string fileName) {
    std::string mime = oneLine(std::move(mimeType));
    // Line breaks are blanks by now, so they lead to the fallback as well. A type with parameters,
    // such as "text/plain; charset=utf-8", also becomes application/octet-stream.
    if (mime.empty() || mime.find_first_of("\"; ") != std::string::npos)
        mime = "application/octet-stream";
    attachments_.push_back({std::move(data), std::move(mime), std::move(fileName)});
}

std::string MailComposeViewController::messageText() const {
    // New for each call. Its "=_" cannot occur in the parts' contents, because those are base64,
    // which has no underscore.
    std::string boundary = "=_tunora_" + foundation::UUID().UUIDString();
    std::string m;
    if (!to_.empty()) m += "To: " + join(to_) + "\r\n";
    if (!cc_.empty()) m += "Cc: " + join(cc_) + "\r\n";
    // The draft has yet to be sent, so without this field the blind recipients would be lost.
    if (!bcc_.empty()) m += "Bcc: " + join(bcc_) + "\r\n";
    m += "Subject: " + headerText(oneLine(subject_)) + "\r\n";
    m += "Date: " + rfc5322Date(foundation::Date::now()) + "\r\n";
    // Mail programs open a message marked unsent as a draft ready to send.
    m += "X-Unsent: 1\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n";
    m += std::string("Content-Type: ") + (html_ ? "text/html" : "text/plain") +
         "; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64Body(reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size());
    for (size_t i = 0; i < attachments_.size(); ++i) {
        const auto& a = attachments_[i];
        std::string name = headerText(safeFileName(a.fileName, i));
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + a.mimeType + "; name=\"" + name + "\"\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64Body(a.data.data(), a.data.size());
    }
    // The trailing dashes mark the end of the last part.
    m += "--" + boundary + "--\r\n";
    return m;
}

// Appends one path per attachment, in order. On an error, paths keeps the files written before it.
// The files have to outlast this call, since xdg-email is given only their paths.
std::optional<foundation::Error> MailComposeViewController::writeAttachmentFiles(
    std::vector<std::string>& paths) const {
    if (attachments_.empty()) return std::nullopt;
    // A fresh folder per call keeps equal file names in different mails apart.
    std::string dir = draftsDirectory() + "/mail-" + foundation::UUID().UUIDString();
    if (!foundation::paths::ensureDirectory(dir))
        return foundation::Error{"Mail", 1, "cannot create " + dir};
    for (size_t i = 0; i < attachments_.size(); ++i) {
        std::string path = dir + "/" + safeFileName(attachments_[i].fileName, i);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(attachments_[i].data.data()),
                  static_cast<std::streamsize>(attachments_[i].data.size()));
        if (!out) return foundation::Error{"Mail", 2, "cannot write " + path};
        paths.push_back(path);
    }
    return std::nullopt;
}

void MailComposeViewController::send() {
    if (finished_) return;
    ProgramLauncher& launcher = Application::shared().launcher();
    if (launcher.isAvailable("xdg-email")) {
        std::vector<std::string> files;
        // A failure here ends the attempt; the .eml route is not tried.
        if (auto error = writeAttachmentFiles(files))
            return finish(MailComposeResult::Failed, error);
        std::vector<std::string> argv{"xdg-email", "--utf8"};
        for (auto& a : cc_) argv.insert(argv.end(), {"--cc", a});
        for (auto& a : bcc_) argv.insert(argv.end(), {"--bcc", a});
        if (!subject_.empty()) argv.insert(argv.end(), {"--subject", oneLine(subject_)});
        if (!body_.empty()) argv.insert(argv.end(), {"--body", body_});
        for (auto& f : files) argv.insert(argv.end(), {"--attach", f});
        // Recipients are plain arguments, placed after all the options.
        argv.insert(argv.end(), to_.begin(), to_.end());
        // Sent means only that the program was started, not that the mail went out. If it did not
        // start, control falls through to the draft file.
        if (launcher.launch(argv)) return finish(MailComposeResult::Sent, std::nullopt);
        mailComposeViewControllerLog().info(
            "xdg-email did not start; writing the message as a file");
    }
    std::string dir = draftsDirectory();
    if (!foundation::paths::ensureDirectory(dir))
        return finish(MailComposeResult::Failed,
                      foundation::Error{"Mail", 1, "cannot create " + dir});
    std::string path = dir + "/" + foundation::UUID().UUIDString() + ".eml";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << messageText();
    // Closed before the check, so that an error while flushing the buffered text is noticed too.
    out.close();
    if (!out)
        return finish(MailComposeResult::Failed,
                      foundation::Error{"Mail", 2, "cannot write " + path});
    // Set before finish(), so the delegate finds the path in place when it hears of Saved.
    savedPath_ = path;
    finish(MailComposeResult::Saved, std::nullopt);
}

void MailComposeViewController::cancel() {
    if (!finished_) finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::finish(MailComposeResult result,
                                       std::optional<foundation::Error> error) {
    // Set at once, though the delegate is told later: a second send() or a cancel() in between
    // does nothing.
    finished_ = true;
    // Keeps the controller alive until the callback has run. It must be owned by a shared_ptr, or
    // shared_from_this() throws.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    foundation::RunLoop::main().async([self, result, error = std::move(error)] {
        // The delegate is looked up when the callback runs, so one cleared in the meantime is not
        // called.
        if (self->delegate_) self->delegate_->mailComposeControllerDidFinish(*self, result, error);
    });
}

}  // namespace ui

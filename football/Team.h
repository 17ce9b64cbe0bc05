/*
 * Defines a club record that owns its set of eleven translated names, both plain values that copy
 * deeply and compare by content. Objects come either from the public constructors, which check
 * nothing, or from the static factories, which answer with a Result because the input may be
 * unusable. There are no setters: a changed name set is made as a new object, and only assigning a
 * whole object replaces its content.
 */
#pragma once
// A club of the football service and its names per language. Immutable values; every field
// is required when decoded.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace tunora {

// Keeps the names in one array whose positions follow kLanguages, which lets decoding, encoding
// and copying loop instead of naming each language.
class NameTranslation {
public:
    // The position here is the contract for the whole class: "de" is 0, "en" is 2, "zh" is 10. The
    // constructor's parameters, the accessors' fixed indexes and with() all depend on it, so
    // adding or moving a code means changing them together.
    static constexpr std::array<const char*, 11> kLanguages = {"de", "el", "en", "es", "fr", "it",
                                                               "nl", "pt", "ru", "tr", "zh"};
    // Eleven parameters of one type: the compiler cannot notice two languages passed in the wrong
    // order.
    NameTranslation(std::string de, std::string el, std::string en, std::string es, std::string fr,
                    std::string it, std::string nl, std::string pt, std::string ru, std::string tr,
                    std::string zh);

    // The accessors return references into this object, so they must not outlive it.
    const std::string& de() const { return names_[0]; }
    const std::string& el() const { return names_[1]; }
    const std::string& en() const { return names_[2]; }
    const std::string& es() const { return names_[3]; }
    const std::string& fr() const { return names_[4]; }
    const std::string& it() const { return names_[5]; }
    const std::string& nl() const { return names_[6]; }
    const std::string& pt() const { return names_[7]; }
    const std::string& ru() const { return names_[8]; }
    const std::string& tr() const { return names_[9]; }
    const std::string& zh() const { return names_[10]; }

    // A copy in which each given name replaces that language's name.
    NameTranslation with(std::optional<std::string> de, std::optional<std::string> el,
                         std::optional<std::string> en, std::optional<std::string> es,
                         std::optional<std::string> fr, std::optional<std::string> it,
                         std::optional<std::string> nl, std::optional<std::string> pt,
                         std::optional<std::string> ru, std::optional<std::string> tr,
                         std::optional<std::string> zh) const;

    static foundation::Result<NameTranslation> decode(const foundation::Value& json);
    static foundation::Result<NameTranslation> initWithData(std::string_view data);
    static foundation::Result<NameTranslation> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    // Equal only when all eleven names match.
    bool operator==(const NameTranslation&) const = default;

private:
    // Takes an array already in kLanguages order; private, so that only the class's own code has
    // to keep that promise.
    explicit NameTranslation(std::array<std::string, 11> names) : names_(std::move(names)) {}
    std::array<std::string, 11> names_;
};

// Carries two identifiers side by side, an integer id and a textual apiID, which are decoded from
// separate keys and not checked against each other.
class Team {
public:
    Team(long long id, std::string name, NameTranslation nameTranslation, std::string logoURL,
         std::string fanradioSlugs, std::string apiID, std::string createdAt,
         std::string updatedAt);

    long long id() const { return id_; }
    const std::string& name() const { return name_; }
    const NameTranslation& nameTranslation() const { return nameTranslation_; }
    const std::string& logoURL() const { return logoURL_; }
    const std::string& fanradioSlugs() const { return fanradioSlugs_; }
    const std::string& apiID() const { return apiID_; }
    const std::string& createdAt() const { return createdAt_; }
    const std::string& updatedAt() const { return updatedAt_; }

    static foundation::Result<Team> decode(const foundation::Value& json);
    static foundation::Result<Team> initWithData(std::string_view data);
    static foundation::Result<Team> initFromURL(std::string_view url);
    foundation::Value encoded() const;
    foundation::Result<std::string> jsonData() const;
    // Compares every field, the timestamps included, so two records of one club that differ only
    // in updatedAt are unequal. To ask whether it is the same club, compare an identifier instead.
    bool operator==(const Team&) const = default;

private:
    long long id_;
    std::string name_;
    NameTranslation nameTranslation_;
    // All kept as the text that was received: the logo address, the slugs and the two timestamps
    // are neither parsed nor validated here.
    std::string logoURL_, fanradioSlugs_, apiID_, createdAt_, updatedAt_;
};

}  // namespace tunora

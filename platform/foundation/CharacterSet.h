#pragma once
// A set of Unicode code points, shaped after the platform's character sets: the URL
// component sets for percent encoding, letters, digits, white space, and sets derived by
// adding, removing or inverting characters. Immutable and cheap to copy.
#include <memory>
#include <string_view>

namespace foundation {

class CharacterSet {
public:
    // The empty set.
    CharacterSet();
    // The characters of the (UTF-8) string.
    static CharacterSet fromCharactersInString(std::string_view characters);
    // The code points first..last, both included.
    static CharacterSet fromRange(char32_t first, char32_t last);

    // Characters allowed unencoded in each URL component.
    static const CharacterSet& URLQueryAllowed();
    static const CharacterSet& URLPathAllowed();
    static const CharacterSet& URLHostAllowed();
    static const CharacterSet& URLFragmentAllowed();
    static const CharacterSet& URLUserAllowed();
    static const CharacterSet& URLPasswordAllowed();

    // Unicode categories L*, M* and N*.
    static const CharacterSet& alphanumerics();
    static const CharacterSet& letters();
    static const CharacterSet& decimalDigits();
    static const CharacterSet& uppercaseLetters();
    static const CharacterSet& lowercaseLetters();
    static const CharacterSet& whitespaces();
    static const CharacterSet& whitespacesAndNewlines();
    static const CharacterSet& newlines();

    bool contains(char32_t c) const;
    CharacterSet adding(std::string_view characters) const;
    CharacterSet removing(std::string_view characters) const;
    CharacterSet inverted() const;
    CharacterSet unionWith(const CharacterSet& other) const;

    bool operator==(const CharacterSet& other) const;

private:
    struct Impl;
    explicit CharacterSet(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation

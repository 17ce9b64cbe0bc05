/*
 * Converts clubs and their translated names between JSON and value objects. Reading runs in three
 * stages that hand on to each other: an address gives bytes, the bytes give a JSON value, the
 * value gives the object, and the first stage that fails ends the chain with its error. Inside a
 * decode, failures travel as exceptions up to the enclosing guard, so callers see them as a failed
 * Result. Writing goes the other way, through a dictionary under the same keys that decoding
 * reads.
 */
#include "football/Team.h"

#include "football/FootballCoding.h"
#include "foundation/Dictionary.h"
#include "foundation/JSON.h"

namespace tunora {

using foundation::Value;
namespace fc = football_coding;

// The initialiser fills the array by position, so this order has to match kLanguages; a swap would
// compile and file names under the wrong language.
NameTranslation::NameTranslation(std::string de, std::string el, std::string en, std::string es,
                                 std::string fr, std::string it, std::string nl, std::string pt,
                                 std::string ru, std::string tr, std::string zh)
    : names_{std::move(de), std::move(el), std::move(en), std::move(es),
             std::move(fr), std::move(it), std::move(nl), std::move(pt),
             std::move(ru), std::move(tr), std::move(zh)} {}

NameTranslation NameTranslation::with(std::optional<std::string> de, std::optional<std::string> el,
                                      std::optional<std::string> en, std::optional<std::string> es,
                                      std::optional<std::string> fr, std::optional<std::string> it,
                                      std::optional<std::string> nl, std::optional<std::string> pt,
                                      std::optional<std::string> ru, std::optional<std::string> tr,
                                      std::optional<std::string> zh) const {
    // Same order as names_, so one index serves both arrays. With only en given, given[2] alone is
    // set and names[2] alone changes.
    std::array<std::optional<std::string>, 11> given = {de, el, en, es, fr, it, nl, pt, ru, tr, zh};
    auto names = names_;
    // Absence keeps the old name, while a present but empty string replaces it. The work is done
    // on a copy, so this object stays as it was.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (given[i]) names[i] = *given[i];
    return NameTranslation(std::move(names));
}

foundation::Result<NameTranslation> NameTranslation::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "NameTranslation");
        std::array<std::string, 11> names;
        // Position i takes the text under kLanguages[i], for example "en" into names[2], which is
        // where en() looks.
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = fc::text(o, kLanguages[i]);
        return NameTranslation(std::move(names));
    });
}

foundation::Result<NameTranslation> NameTranslation::initWithData(std::string_view data) {
    // Only parsing needs the guard here, since decode has its own and already answers with a
    // Result.
    auto json = fc::guarded([&] { return fc::parse(data); });
    if (!json.ok()) return json.error();
    return decode(*json);
}

foundation::Result<NameTranslation> NameTranslation::initFromURL(std::string_view url) {
    auto data = fc::readURL(url);
    if (!data.ok()) return data.error();
    return initWithData(*data);
}

Value NameTranslation::encoded() const {
    foundation::Dictionary d;
    // Walks the same table as decode, so a language added there is read and written alike.
    for (std::size_t i = 0; i < names_.size(); ++i)
        d.insert_or_assign(kLanguages[i], Value(names_[i]));
    return Value(std::move(d));
}

foundation::Result<std::string> NameTranslation::jsonData() const {
    return foundation::json::write(encoded());
}

Team::Team(long long id, std::string name, NameTranslation nameTranslation, std::string logoURL,
           std::string fanradioSlugs, std::string apiID, std::string createdAt,
           std::string updatedAt)
    : id_(id),
      name_(std::move(name)),
      nameTranslation_(std::move(nameTranslation)),
      logoURL_(std::move(logoURL)),
      fanradioSlugs_(std::move(fanradioSlugs)),
      apiID_(std::move(apiID)),
      createdAt_(std::move(createdAt)),
      updatedAt_(std::move(updatedAt)) {}

// Builds a club only when all its fields could be read; no partly filled Team comes out.
foundation::Result<Team> Team::decode(const Value& json) {
    return fc::guarded([&] {
        const Value& o = fc::object(json, "Team");
        const long long id = fc::integer(o, "id");
        std::string name = fc::text(o, "name");
        auto translation = NameTranslation::decode(fc::requiredObject(o, "name_translation"));
        // The nested decode reports by Result, but this lambda can only return a Team, so the
        // inner error is thrown again for the outer guard to hand to the caller.
        if (!translation.ok()) throw fc::DecodingFailure{translation.error()};
        // C++ leaves the order of these argument reads open, so when several of these fields are
        // bad, which one is reported is not fixed. The id, name and translation are read before
        // them.
        return Team(id, std::move(name), std::move(translation).value(), fc::text(o, "logo_url"),
                    fc::text(o, "fanradio_slugs"), fc::text(o, "api_id"), fc::text(o, "createdAt"),
                    fc::text(o, "updatedAt"));
    });
}

foundation::Result<Team> Team::initWithData(std::string_view data) {
    auto json = fc::guarded([&] { return fc::parse(data); });
    if (!json.ok()) return json.error();
    return decode(*json);
}

foundation::Result<Team> Team::initFromURL(std::string_view url) {
    auto data = fc::readURL(url);
    if (!data.ok()) return data.error();
    return initWithData(*data);
}

// Keys must stay identical to those in decode, including their mixed style: "logo_url" and
// "api_id" beside "createdAt" and "updatedAt".
Value Team::encoded() const {
    return Value::dictionary({{"id", Value(id_)},
                              {"name", Value(name_)},
                              {"name_translation", nameTranslation_.encoded()},
                              {"logo_url", Value(logoURL_)},
                              {"fanradio_slugs", Value(fanradioSlugs_)},
                              {"api_id", Value(apiID_)},
                              {"createdAt", Value(createdAt_)},
                              {"updatedAt", Value(updatedAt_)}});
}

foundation::Result<std::string> Team::jsonData() const {
    return foundation::json::write(encoded());
}

}  // namespace tunora

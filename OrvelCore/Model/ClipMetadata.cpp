/*
 * Writes, reads, compares and hashes a clip's metadata by walking a compile-time table of JSON
 * keys and member pointers. Each operation hands forEachField a generic lambda, which is
 * instantiated for each type of field. Reading also uses the reader overloads to pick the JSON
 * reader that fits a member's value type.
 */
#include "OrvelCore/Model/ClipMetadata.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

#include <tuple>

namespace orvel {
namespace {

// The template parameter for the optional type lets one struct describe both members held in place
// and members held indirectly.
template <class Value, template <class> class Optional = std::optional>
struct Field {
    const char* key;
    Optional<Value> ClipMetadata::*member;
};
template <class Value>
using IndirectField = Field<Value, IndirectOptional>;

// One table drives the JSON form, equality and hashing, so no field can be left out of one.
constexpr auto fields = std::make_tuple(
    Field<std::int64_t>{"pixelWidth", &ClipMetadata::pixelWidth},
    Field<std::int64_t>{"pixelHeight", &ClipMetadata::pixelHeight},
    Field<double>{"durationSeconds", &ClipMetadata::durationSeconds},
    Field<std::int64_t>{"pageCount", &ClipMetadata::pageCount},
    Field<std::int64_t>{"wordCount", &ClipMetadata::wordCount},
    Field<std::int64_t>{"characterCount", &ClipMetadata::characterCount},
    Field<std::int64_t>{"lineCount", &ClipMetadata::lineCount},
    IndirectField<std::string>{"colorHex", &ClipMetadata::colorHex},
    Field<TextSubkind>{"textSubkind", &ClipMetadata::textSubkind},
    IndirectField<std::string>{"codeLanguage", &ClipMetadata::codeLanguage},
    Field<bool>{"isRichText", &ClipMetadata::isRichText},
    IndirectField<std::vector<std::string>>{"fileNames", &ClipMetadata::fileNames},
    IndirectField<std::string>{"fileType", &ClipMetadata::fileType},
    IndirectField<std::string>{"firstFilePath", &ClipMetadata::firstFilePath},
    Field<std::int64_t>{"fileSize", &ClipMetadata::fileSize},
    IndirectField<std::string>{"linkTitle", &ClipMetadata::linkTitle},
    IndirectField<std::string>{"linkDescription", &ClipMetadata::linkDescription},
    IndirectField<std::string>{"linkImageAsset", &ClipMetadata::linkImageAsset},
    IndirectField<std::string>{"faviconAsset", &ClipMetadata::faviconAsset},
    IndirectField<std::string>{"faviconURL", &ClipMetadata::faviconURL},
    Field<bool>{"hasRecognizedText", &ClipMetadata::hasRecognizedText},
    IndirectField<std::string>{"sensitiveKind", &ClipMetadata::sensitiveKind});

// This counts table rows, not struct members. A new member needs its own row and a new count here;
// without the row it would be neither written, read, compared nor hashed.
static_assert(std::tuple_size_v<decltype(fields)> == 22);

// The comma fold visits the rows in table order and cannot stop early, so a visitor that is
// finished has to return at once on the remaining rows.
template <class F>
void forEachField(F&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

// The pointer argument only selects an overload by its type and is never dereferenced. A member
// with a new value type needs an overload here before decodeClipMetadata compiles.
auto reader(std::int64_t*) { return JsonDecoding::readInteger; }
auto reader(double*) { return JsonDecoding::readNumber; }
auto reader(bool*) { return JsonDecoding::readBool; }
auto reader(std::string*) { return JsonDecoding::readString; }
auto reader(std::vector<std::string>*) { return JsonDecoding::readStrings; }
auto reader(TextSubkind*) { return decodeTextSubkind; }

} // namespace

// Once one pair differs, the remaining comparisons are skipped by the short circuit. A NaN
// duration makes a value unequal even to itself.
bool operator==(const ClipMetadata& a, const ClipMetadata& b) {
    bool equal = true;
    forEachField([&](const auto& field) { equal = equal && ModelValues::same(a.*field.member, b.*field.member); });
    return equal;
}

void to_json(nlohmann::json& json, const ClipMetadata& metadata) {
    // Starting from an empty object makes metadata without any fields write {} and not null.
    json = nlohmann::json::object();
    forEachField([&](const auto& field) {
        const auto& value = metadata.*field.member;
        if (!value)
            return;
        // The check must be compiled for the double field alone, since std::isfinite does not
        // accept strings or lists. The return skips this field, not the rest of the walk.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, double>) {
            // JSON has no NaN or infinity (the writer would put null); leave such a value out.
            if (!std::isfinite(*value))
                return;
        }
        json[field.key] = *value;
    });
}

std::expected<ClipMetadata, DecodingError> decodeClipMetadata(const nlohmann::json& json) {
    // Without this check an array or a number would read as empty metadata, because find() reports
    // each key as missing on a non-object.
    auto object = JsonDecoding::requireObject(json);
    if (!object)
        return std::unexpected(object.error());
    ClipMetadata metadata;
    // Keeps the first error in table order. With {"pixelWidth": "800", "pixelHeight": 2.5} the
    // result is typeMismatch from the width, and the height is never read.
    std::optional<DecodingError> failure;
    forEachField([&](const auto& field) {
        if (failure)
            return;
        auto& target = metadata.*field.member;
        using Value = typename std::decay_t<decltype(target)>::value_type;
        // For pixelWidth, Value is std::int64_t, so the typed null pointer selects readInteger.
        auto value = JsonDecoding::optionalField(json, field.key, reader(static_cast<Value*>(nullptr)));
        if (!value)
            failure = value.error();
        else
            target = std::move(*value);
    });
    if (failure)
        return std::unexpected(*failure);
    return metadata;
}

void from_json(const nlohmann::json& json, ClipMetadata& metadata) {
    JsonDecoding::assignOrThrow(decodeClipMetadata(json), metadata);
}

} // namespace orvel

// Absent fields are mixed in as well, so a width of 5 without a height and a height of 5 without a
// width feed different sequences into the seed.
std::size_t std::hash<orvel::ClipMetadata>::operator()(const orvel::ClipMetadata& metadata) const {
    std::size_t seed = 0;
    orvel::forEachField([&](const auto& field) {
        orvel::ModelValues::combine(seed, orvel::ModelValues::hashOf(metadata.*field.member));
    });
    return seed;
}

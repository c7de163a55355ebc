/*
 * Converts snippets to and from JSON, and compares and hashes them. Decoding reads one field at a
 * time and returns the first error it meets; from_json runs the same decoder and hands its result
 * to assignOrThrow. Equality and hashing cover the same six fields, so a field added to one
 * belongs in the other too.
 */
#include "OrvelCore/Text/Snippet.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {
namespace {

JsonDecoding::Result<Uuid> readUuid(const nlohmann::json& value) {
    auto text = JsonDecoding::readString(value);
    if (!text) {
        return std::unexpected(text.error());
    }
    // A string that is no UUID counts as corrupted data, whereas a failed string read keeps the
    // error readString gave.
    if (auto uuid = Uuid::fromString(*text)) {
        return *uuid;
    }
    return std::unexpected(DecodingError::dataCorrupted);
}

JsonDecoding::Result<Date> readDate(const nlohmann::json& value) {
    auto seconds = JsonDecoding::readNumber(value);
    if (!seconds) {
        return std::unexpected(seconds.error());
    }
    return Date{*seconds};
}

} // namespace

Snippet::Snippet(Uuid id, std::string name, std::string body, std::optional<std::string> abbreviation,
                 Date createdAt, std::optional<Date> updatedAt)
    : id(id), name(std::move(name)), body(std::move(body)), abbreviation(std::move(abbreviation)),
      createdAt(createdAt), updatedAt(updatedAt.value_or(createdAt)) {}

bool operator==(const Snippet& a, const Snippet& b) {
    using ModelValues::same;
    return a.id == b.id && same(a.name, b.name) && same(a.body, b.body) &&
           same(a.abbreviation, b.abbreviation) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

void to_json(nlohmann::json& json, const Snippet& snippet) {
    json = nlohmann::json{
        {"id", snippet.id.uuidString()},
        {"name", snippet.name},
        {"body", snippet.body},
        {"createdAt", snippet.createdAt.secondsSinceReferenceDate},
        {"updatedAt", snippet.updatedAt.secondsSinceReferenceDate},
    };
    // The key is left out, not written as null, when there is no abbreviation.
    if (snippet.abbreviation) {
        json["abbreviation"] = *snippet.abbreviation;
    }
}

std::expected<Snippet, DecodingError> decodeSnippet(const nlohmann::json& json) {
    using namespace JsonDecoding;
    if (auto object = requireObject(json); !object) {
        return std::unexpected(object.error());
    }
    // The order of the reads decides which error is reported when several fields are bad: a wrong
    // id hides a wrong name.
    auto id = requiredField(json, "id", readUuid);
    if (!id) {
        return std::unexpected(id.error());
    }
    auto name = requiredField(json, "name", readString);
    if (!name) {
        return std::unexpected(name.error());
    }
    auto body = requiredField(json, "body", readString);
    if (!body) {
        return std::unexpected(body.error());
    }
    auto abbreviation = optionalField(json, "abbreviation", readString);
    // This tests the read, not the presence: a missing abbreviation is a success holding nullopt.
    if (!abbreviation) {
        return std::unexpected(abbreviation.error());
    }
    auto createdAt = requiredField(json, "createdAt", readDate);
    if (!createdAt) {
        return std::unexpected(createdAt.error());
    }
    auto updatedAt = requiredField(json, "updatedAt", readDate);
    if (!updatedAt) {
        return std::unexpected(updatedAt.error());
    }
    // Every read has succeeded by now, so the dereferences hold. updatedAt is passed explicitly,
    // so the constructor's fallback to createdAt plays no part.
    return Snippet(*id, std::move(*name), std::move(*body), std::move(*abbreviation), *createdAt, *updatedAt);
}

void from_json(const nlohmann::json& json, Snippet& snippet) {
    JsonDecoding::assignOrThrow(decodeSnippet(json), snippet);
}

} // namespace orvel

std::size_t std::hash<orvel::Snippet>::operator()(const orvel::Snippet& snippet) const {
    return orvel::ModelValues::hashAll(snippet.id, snippet.name, snippet.body, snippet.abbreviation,
                                       snippet.createdAt, snippet.updatedAt);
}

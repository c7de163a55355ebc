#include "OrvelStore/StoreSQL.h"

#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <nlohmann/json.hpp>

namespace orvel::StoreSQL {

std::string placeholders(std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ",?";
    }
    return text;
}

void bindIds(Statement& statement, std::span<const std::int64_t> ids, int first) {
    for (const std::int64_t id : ids) {
        statement.bind(first++, id);
    }
}

std::expected<std::vector<std::int64_t>, SQLiteError> readIds(Statement& select) {
    std::vector<std::int64_t> ids;
    for (;;) {
        auto more = select.step();
        if (!more) {
            return std::unexpected(std::move(more).error());
        }
        if (!*more) {
            return ids;
        }
        ids.push_back(select.int64(0));
    }
}

std::string metadataJSON(const ClipMetadata& metadata) {
    return nlohmann::json(metadata).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ClipMetadata decodeMetadata(std::optional<std::string_view> json) {
    if (!json) {
        return {};
    }
    const auto value = StrictJSON::parse(*json);
    if (!value) {
        return {};
    }
    auto metadata = decodeClipMetadata(*value);
    return metadata ? std::move(*metadata) : ClipMetadata{};
}

std::string_view prefixCharacters(std::string_view text, std::size_t limit) {
    // Every character takes at least one byte.
    if (text.size() <= limit) {
        return text;
    }
    // Over ASCII every byte is a character, except that CR LF is one. A non-ASCII byte, also the
    // one right after the cut (a combining mark joins the character before it), needs the full
    // segmentation.
    std::size_t at = 0;
    for (std::size_t count = 0; count < limit && at < text.size(); ++count) {
        if (static_cast<unsigned char>(text[at]) >= 0x80) {
            return Text::prefixCharacters(text, limit);
        }
        at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    }
    if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) {
        return Text::prefixCharacters(text, limit);
    }
    return text.substr(0, at);
}

} // namespace orvel::StoreSQL

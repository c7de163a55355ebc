#pragma once

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelTransfer/ExportFormat.h"
#include "OrvelTransfer/TextExport.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel::TextExport {

// One text document, appended to `out` a clip at a time in the order the document lists them
// (Markdown: newestFirst; the others: selection order). `begin` gets the number of clips that
// will follow, so counts and brackets are right before the first clip is seen.
class TextDocumentWriter {
public:
    explicit TextDocumentWriter(std::string& out) : out_(out) {}
    virtual ~TextDocumentWriter() = default;
    TextDocumentWriter(const TextDocumentWriter&) = delete;
    TextDocumentWriter& operator=(const TextDocumentWriter&) = delete;

    virtual void begin(std::size_t count) = 0;
    virtual void clip(const Clip& clip) = 0;
    virtual void end() = 0;
    // Makes this writer carry on the document at `position` (in the document's order), the clip
    // before being `previous` (none at 0): what a clip's text starts with depends on nothing else,
    // so several writers can each take a run of clips and their texts be joined in order.
    virtual void resume(std::size_t position, const ClipHeader* previous) = 0;

protected:
    std::string& out_;
};

// None for the archive, which is not a text document.
std::unique_ptr<TextDocumentWriter> makeWriter(ExportFormat format, std::string& out, Date exportedAt,
                                               const Calendar& calendar);
std::unique_ptr<TextDocumentWriter> makeMarkdownWriter(std::string& out, Date exportedAt, const Calendar& calendar);

// Positions 0..count-1 by last use, newest first; clips used at the same instant keep their order.
std::vector<std::size_t> newestFirst(std::size_t count, const std::function<Date(std::size_t)>& lastUsedAt);

} // namespace orvel::TextExport

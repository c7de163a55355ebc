#pragma once

#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Secrets/SensitiveKind.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <string>

namespace orvel {

namespace SensitiveDetector {
struct CompiledPattern;
}

// One extra rule for the secret detector (the remote rules file holds a list of them).
// The expression is compiled once, when the pattern is created, and the compiled form is
// shared by every copy: a payload's patterns are not recompiled for each clip.
class SensitivePattern {
public:
    SensitivePattern(SensitiveKind kind, std::string name, std::string regex);

    SensitiveKind kind() const { return kind_; }
    const std::string& name() const { return name_; }   // carried along, not used for matching
    const std::string& regex() const { return regex_; } // an ICU regular expression

    // nullptr when the expression does not compile; the detector then skips the pattern.
    const SensitiveDetector::CompiledPattern* compiled() const { return compiled_.get(); }

private:
    SensitiveKind kind_;
    std::string name_;
    std::string regex_;
    std::shared_ptr<const SensitiveDetector::CompiledPattern> compiled_;
};

// JSON form: {"kind": raw value, "name": text, "regex": text}; all three are required and
// other keys are ignored.
void to_json(nlohmann::json& json, const SensitivePattern& pattern);
std::expected<SensitivePattern, DecodingError> decodeSensitivePattern(const nlohmann::json& json);

} // namespace orvel

#include "OrvelUI/Shared/Brand.h"

#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Fonts.h"

#include <charconv>

namespace orvel::Brand {
namespace {

struct SpringShape {
    double response;
    double damping;
};
constexpr SpringShape quickShape{0.18, 0.9};
constexpr SpringShape softShape{0.26, 0.88};

// A custom easing curve takes a plain function, so each spring has its own.
template <const SpringShape& shape>
qreal springCurve(qreal progress) {
    if (progress >= 1) {
        return 1;
    }
    const double settle = Motions::springSettlingTime(shape.response, shape.damping);
    return Motions::springProgress(shape.response, shape.damping, progress * settle);
}

template <const SpringShape& shape>
Motion springOf(bool reduceMotion) {
    if (reduceMotion) {
        return Motions::easeOut(Motions::reducedDurationMs);
    }
    QEasingCurve curve;
    curve.setCustomType(&springCurve<shape>);
    const double settle = Motions::springSettlingTime(shape.response, shape.damping);
    return {curve, static_cast<int>(settle * 1000 + 0.5)};
}

} // namespace

std::string storageNameFrom(const std::optional<std::string>& configured) {
    if (configured && !configured->empty()) {
        return *configured;
    }
    return std::string(defaultStorageName);
}

const std::string& supportEmail() {
    return BuildSettings::current().supportEmail;
}

const std::string& storageName() {
    static const std::string value = storageNameFrom(BuildSettings::current().storageName);
    return value;
}

const QFont& titleFont() {
    static const QFont font = Fonts::system(13.5, QFont::Medium);
    return font;
}

const QFont& detailFont() {
    static const QFont font = Fonts::system(11.5);
    return font;
}

Motion quickSpring() {
    return springOf<quickShape>(Appearance::current().reduceMotion());
}

Motion softSpring() {
    return springOf<softShape>(Appearance::current().reduceMotion());
}

std::optional<QColor> colorFromHex(std::string_view text) {
    if (text.starts_with('#')) {
        text.remove_prefix(1);
    }
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    // from_chars takes no sign, prefix or space: only the hex digits themselves.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (text.size() == 8) {
        return QColor::fromRgb(value >> 24 & 0xFF, value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
    }
    return QColor::fromRgb(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
}

} // namespace orvel::Brand

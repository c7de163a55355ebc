#pragma once

#include <QString>

namespace orvel::test {

// Writes a Motion-JPEG AVI of `frames` frames at `framesPerSecond`, each a solid colour that
// changes from frame to frame. Every player reads it; no encoder is needed to make it.
bool writeTestVideo(const QString& path, int frames = 10, int framesPerSecond = 10, int width = 160, int height = 120);

// Writes a PDF of `pages` pages, each with its number in large type.
bool writeTestPdf(const QString& path, int pages);

} // namespace orvel::test

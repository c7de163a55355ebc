#pragma once

namespace orvel::EnglishPlurals {

// The symbol that pulls this unit into every program that links the services (see CMakeLists).
extern "C" void orvel_english_plurals_anchor();

// Loads the forms and installs them on the application object; runs as that object is made.
void install();
// Whether the English plural forms were loaded when the application object was made.
bool installed();

} // namespace orvel::EnglishPlurals

// The settings file: one 24-byte record of blank-padded fields ending in CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "params/comm_parameters.h"

namespace params {

inline constexpr const char* kSettingsFileName = "VOKITRA.DAT";
inline constexpr std::size_t kSettingsRecordSize = 24;

// True when the file held data and the settings were read from it; a missing file is created
// empty and, like an empty one, leaves every setting unchanged.
bool loadSettings(CommParameters& parameters, const std::string& fileName);

// The same for a file that is only read: a missing one is not created and reads as empty.
bool loadExistingSettings(CommParameters& parameters, const std::string& fileName);

// Takes the settings from the current choices, recomposes the line specification, and writes
// record 1.
void saveSettings(ParameterSet& set, const std::string& fileName);

// The record as the current settings give it (the buffer saveSettings writes).
std::array<std::uint8_t, kSettingsRecordSize> settingsRecord(CommParameters& parameters);

} // namespace params

// The calibration in the any-user domain com.velnor.HDMICalibration, and its copies in files the person picks.
#pragma once

#include "CalibrationState.h"

#include <optional>
#include <string>
#include <vector>

// What a calibration file holds.
struct StoredCalibration {
    LookupTables tables{};
    uint32_t hue = kNeutralHue;
    uint32_t chroma = kNeutralProcamp;
    std::optional<int64_t> outputResolution;
};

namespace CalibrationStore {

// Sends what the domain holds, through the current user's search list: its three tables when each is an array of
// at least 1024 numbers (else flat tables), and its hue and chroma (else the neutral proc amp).
void reloadSettings(CalibrationState& state);
// "outputResolution" when it is an integer.
std::optional<int64_t> storedOutputResolution();
// Writes the five keys for any user on this host; false when the process's real user lacks the global-save right
// (nothing is written then) or the domain cannot be written.
bool saveToSystemFile(const CalibrationState& state, int outputResolution);
// A calibration file, read as the starting user: nothing unless it is a dictionary with three arrays of exactly
// 1024 numbers and "procamps" with a number for each of "hue" and "chroma" (and "outputResolution", when present,
// a number).
std::optional<StoredCalibration> readCalibrationFile(const std::string& path);
// The same from a file's bytes.
std::optional<StoredCalibration> calibrationFromBytes(const std::vector<uint8_t>& bytes);
// The domain's file, copied whole over `path` as the starting user.
bool copySystemFileTo(const std::string& path);

}  // namespace CalibrationStore

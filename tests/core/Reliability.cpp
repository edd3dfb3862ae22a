/*
 * Compares a repaired target with the model byte by byte, probes whether files are free, and makes
 * test bytes that depend only on the state of the generator passed in.
 */
#include "core/Reliability.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"

std::string CompareWithModel(const Bytes& target, const Bytes& original, const Bytes& downsampled) {
  const size_t size = ModelTargetSize(original, downsampled);
  // Sizes must agree first, so the loop asks the model only for offsets inside its target.
  if (target.size() != size)
    return "target has " + std::to_string(target.size()) + " bytes, the model " +
           std::to_string(size);
  for (size_t offset = 0; offset < target.size(); ++offset) {
    const uint8_t want = ModelTargetByte(original, downsampled, offset);
    if (target[offset] != want)
      return "first difference at byte " + std::to_string(offset) + ": " +
             std::to_string(target[offset]) + " instead of " + std::to_string(want);
  }
  return "";
}

Bytes RandomBytes(size_t size, std::mt19937_64& random) {
  Bytes bytes(size);
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word = random();
    for (int i = 0; i < 8; ++i, word >>= 8) bytes[at + i] = static_cast<uint8_t>(word);
  }
  // Draws a word even when no bytes remain: 16 bytes take three words, as 20 do. Skipping it would
  // change later data from the same seed.
  for (uint64_t word = random(); at < size; ++at, word >>= 8)
    bytes[at] = static_cast<uint8_t>(word);
  return bytes;
}

bool IsReleased(const std::string& path) {
  try {
    TFileStream stream(path, StreamMode::OpenReadExclusive);
    return true;
  } catch (const EFOpenError&) {
    // A missing file fails to open too, so existence decides; an error in this check counts as
    // released.
    std::error_code ignored;
    return !std::filesystem::exists(FromUtf8(path), ignored);
  }
}

std::optional<Bytes> BytesIfAny(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(FromUtf8(path), ignored)) return std::nullopt;
  return ReadBytes(path);
}

void ReportFigure(const std::string& area, const std::string& what, size_t cases) {
  std::printf("[figure] %s | %s | %zu\n", area.c_str(), what.c_str(), cases);
  std::fflush(stdout);
}

bool EndsInTime(StartedJob& job) {
  // A timeout does not stop the job.
  return job.released.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
}

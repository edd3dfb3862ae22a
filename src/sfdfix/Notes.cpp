#include "src/sfdfix/Notes.h"

#include <array>
#include <optional>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/StartCode.h"

namespace {

// What the notes need of one input: its size and the bytes at a few offsets.
struct Glimpse {
  int64_t size = 0;
  int first = -1;  // the first byte, -1 for an empty file
  std::array<uint8_t, StartCodeSize> atSkip{};
  bool hasAtSkip = false;
};

// Opened as the job opens its inputs, unbuffered, and closed at once: the job's own
// open that follows meets no hold of ours. Nothing when it cannot be opened or read.
std::optional<Glimpse> GlimpseOf(const std::string& path) {
  try {
    TFileStream stream(path, StreamMode::OpenReadExclusive, 0);
    Glimpse glimpse;
    glimpse.size = stream.Size();
    uint8_t first = 0;
    if (glimpse.size > 0) {
      if (stream.Read(&first, 1) != 1) return std::nullopt;
      glimpse.first = first;
    }
    if (glimpse.size >= SkipSize + StartCodeSize) {
      stream.Seek(SkipSize);
      if (stream.Read(glimpse.atSkip.data(), StartCodeSize) != StartCodeSize) return std::nullopt;
      glimpse.hasAtSkip = true;
    }
    return glimpse;
  } catch (const EStreamError&) {
    return std::nullopt;
  }
}

std::string Bytes(int64_t size) {
  return std::to_string(size) + " bytes";
}

}  // namespace

std::vector<std::string> RepairNotes(const RepairPaths& shown, const RepairPaths& opened) {
  // One file named as both inputs is refused by the repair itself.
  const std::optional<FileId> originalId = FileIdentityOf(opened.original);
  if (originalId && originalId == FileIdentityOf(opened.downsampled)) return {};
  const std::optional<Glimpse> original = GlimpseOf(opened.original);
  if (!original || original->first != MarkerByte) return {};
  const std::optional<Glimpse> downsampled = GlimpseOf(opened.downsampled);
  if (!downsampled) return {};

  const std::string originalName = QuotedName(shown.original);
  const std::string downsampledName = QuotedName(shown.downsampled);
  std::vector<std::string> notes;
  if (original->size < HeaderSize) {
    notes.push_back("the original " + originalName + " (" + Bytes(original->size) +
                    ") is shorter than 12288 bytes: its header is padded with zeros; check "
                    "that it is the whole original movie");
  }
  if (downsampled->first != MarkerByte) {
    notes.push_back("the downsampled movie " + downsampledName +
                    " does not start with \"S\" as its original does: check that it is the "
                    "downsampled movie, as its encoder wrote it");
  }
  if (downsampled->size <= SkipSize) {
    notes.push_back("the downsampled movie " + downsampledName + " (" + Bytes(downsampled->size) +
                    ") is 6144 bytes or shorter: the repaired movie is a header alone; check "
                    "that it is the whole downsampled movie");
  } else if (!downsampled->hasAtSkip || !IsUnitStart(downsampled->atSkip.data())) {
    notes.push_back("the downsampled movie " + downsampledName +
                    " has no start code (00 00 01 and an id from BA to FF) at its byte 6144, "
                    "so the repaired movie's body does not start with one: check that it is a "
                    "Sofdec movie, not cut or made another way");
  }
  // Both inputs start with "S" when the fields are swapped, so the job repairs them all
  // the same, to a target that is larger than the original and does not play. A
  // downsampled movie is the smaller: one larger than its original says what went wrong.
  if (downsampled->size > original->size) {
    notes.push_back("the downsampled movie " + downsampledName + " (" + Bytes(downsampled->size) +
                    ") is larger than the original " + originalName + " (" + Bytes(original->size) +
                    "): were the two swapped?");
  }
  return notes;
}

std::string JoinedNotes(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

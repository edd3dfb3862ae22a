// Times the repair's own loop over TFileStream with chosen buffer sizes, to pick
// the stream's buffers: the header write, then one Read and one Write of 2048 bytes
// per block with Position and Size asked each pass, and a Flush at the end.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "src/Unit2.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("Usage: streambench ORIGINAL DOWNSAMPLED TARGET READ-BUFFER WRITE-BUFFER\n", stderr);
    return 2;
  }
  try {
    const auto started = std::chrono::steady_clock::now();
    TFileStream original(argv[1], StreamMode::OpenReadExclusive);
    TFileStream downsampled(argv[2], StreamMode::OpenReadExclusive, std::atoi(argv[4]));
    TFileStream target(argv[3], StreamMode::CreateExclusive, std::atoi(argv[5]));
    std::array<uint8_t, HeaderSize> header{};
    original.Read(header.data(), HeaderSize);
    if (target.Write(header.data(), HeaderSize) != HeaderSize || !target.Flush()) return 1;
    std::array<uint8_t, BlockSize> block{};
    downsampled.Seek(SkipSize);
    while (downsampled.Position() < downsampled.Size()) {
      const int32_t got = downsampled.Read(block.data(), BlockSize);
      if (got <= 0 || target.Write(block.data(), got) != got) return 1;
    }
    if (!target.Close()) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.4f\n", took.count());
    return 0;
  } catch (const Exception& error) {
    std::fprintf(stderr, "streambench: %s\n", error.Message().c_str());
    return 1;
  }
}

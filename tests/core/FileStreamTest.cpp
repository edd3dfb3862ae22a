// The file stream on real files: unshared opens, a target that is replaced only when
// asked and changed in no other way, and reads, writes and positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "core/TestFiles.h"
#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  TempDir dir;
};

template <class Error>
std::string MessageOf(const std::string& path, StreamMode mode) {
  try {
    TFileStream stream(path, mode);
  } catch (const Error& error) {
    return error.Message();
  }
  return "no error";
}

TEST_F(FileStreamTest, HeldFileCannotBeOpenedAgainUnderAnySpelling) {
  const std::string path = dir.File("movie.sfd");
  WriteBytes(path, Pattern(5000, 1));
  fs::create_directory(dir.path() / "sub");
  const std::string otherSpelling = Utf8(dir.path() / "sub" / ".." / "movie.sfd");

  {
    TFileStream held(path, StreamMode::OpenReadExclusive);
    for (const std::string& name : {path, otherSpelling}) {
      EXPECT_EQ(MessageOf<EFOpenError>(name, StreamMode::OpenReadExclusive),
                "Cannot open file " + name);
      EXPECT_EQ(MessageOf<EFCreateError>(name, StreamMode::CreateExclusive),
                "Cannot create file " + name);
    }
    // Creating over the held file changed nothing on disk.
    EXPECT_EQ(fs::file_size(FromUtf8(path)), 5000u);
  }
  EXPECT_TRUE(ReadBytes(path) == Pattern(5000, 1));
  // Released with the stream.
  EXPECT_NO_THROW(TFileStream(path, StreamMode::OpenReadExclusive));
}

TEST_F(FileStreamTest, OldTargetIsHeldAndKeptUntilTheReplace) {
  const std::string path = dir.File("old.sfd");
  const Bytes old = Pattern(9000, 2);
  const Bytes repair = Pattern(3000, 3);
  WriteBytes(path, old);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "closed before the replace");
    TFileStream target(path, StreamMode::CreateExclusive);
    EXPECT_THROW(TFileStream(path, StreamMode::OpenReadExclusive), EFOpenError);
    EXPECT_THROW(TFileStream(path, StreamMode::CreateExclusive), EFCreateError);
    ASSERT_EQ(target.Write(repair.data(), 3000), 3000);
    ASSERT_TRUE(target.Flush());
#ifndef _WIN32
    // Written, flushed, and still the old file under the name, byte for byte (Windows
    // lets nobody read a file held unshared).
    EXPECT_TRUE(ReadBytes(path) == old);
#endif
    if (replace) {
      ASSERT_EQ(target.Replace().code, 0);
      // The new file is held from its replace until it is closed.
      EXPECT_THROW(TFileStream(path, StreamMode::OpenReadExclusive), EFOpenError);
    }
    EXPECT_TRUE(target.Close());
    EXPECT_TRUE(ReadBytes(path) == (replace ? repair : old));
    EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"old.sfd"});
  }
}

#ifndef _WIN32
// Until the replace, the unnamed new file over an old target is its owner's alone,
// whatever the old target's bits: they are given only at the replace.
TEST_F(FileStreamTest, NewFileIsItsOwnersAloneUntilTheReplace) {
  const std::string path = dir.File("old.sfd");
  WriteBytes(path, Pattern(9000, 2));
  ::chmod(path.c_str(), 0666);
  struct stat folder {};
  ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
  TFileStream target(path, StreamMode::CreateExclusive);
  // The new file has no name: it is found among this process's open files.
  int unnamed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_dev != folder.st_dev || info.st_nlink != 0)
      continue;
    ++unnamed;
    EXPECT_EQ(info.st_mode & 077, 0u) << "others may read the new file before the replace";
  }
  EXPECT_EQ(unnamed, 1);
  ASSERT_EQ(target.Replace().code, 0);
  struct stat replaced {};
  ASSERT_EQ(::stat(path.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, 0666u);
}
#endif

TEST_F(FileStreamTest, NewTargetHasNoNameUntilTheReplace) {
  const std::string path = dir.File("fixed.sfd");
  TFileStream first(path, StreamMode::CreateExclusive);
  ASSERT_EQ(first.Write("first", 5), 5);
#ifndef _WIN32
  // Unnamed on Linux; on Windows it has a hidden name, marked for deletion.
  EXPECT_TRUE(EntriesIn(dir.path()).empty());
#endif
  // A name that does not exist yet holds nothing: a second writer meets the first at
  // its replace, and the one that comes second fails there, changing nothing.
  {
    TFileStream second(path, StreamMode::CreateExclusive);
    ASSERT_EQ(second.Write("second", 6), 6);
    ASSERT_EQ(second.Replace().code, 0);
  }
  EXPECT_NE(first.Replace().code, 0);
  EXPECT_TRUE(first.Close());
  EXPECT_TRUE(ReadBytes(path) == Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"fixed.sfd"});
}

#ifdef _WIN32
// A target that is read-only, hidden or a system file is refused, as a plain create
// with normal attributes is on Windows (Wine would let it through), and left alone.
TEST_F(FileStreamTest, ReadOnlyHiddenOrSystemTargetIsRefused) {
  for (const DWORD attribute : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                                DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attribute);
    const std::string path = dir.File("kept" + std::to_string(attribute) + ".sfd");
    WriteBytes(path, Pattern(4000, 5));
    ASSERT_TRUE(SetFileAttributesW(WindowsPath(path).c_str(), attribute));
    EXPECT_EQ(MessageOf<EFCreateError>(path, StreamMode::CreateExclusive),
              "Cannot create file " + path);
    ASSERT_TRUE(SetFileAttributesW(WindowsPath(path).c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(ReadBytes(path) == Pattern(4000, 5));
  }
  EXPECT_EQ(EntriesIn(dir.path()).size(), 3u) << "a new file was left behind";
}
#endif

TEST_F(FileStreamTest, ReadsWritesAndSeeksAtTrackedPositions) {
  const std::string path = dir.File("data.bin");
  const Bytes bytes = Pattern(10000, 3);
  {
    TFileStream out(path, StreamMode::CreateExclusive);
    EXPECT_EQ(out.Write(bytes.data(), 6000), 6000);
    EXPECT_EQ(out.Write(bytes.data() + 6000, 4000), 4000);
    EXPECT_EQ(out.Position(), 10000);
    EXPECT_EQ(out.Size(), 10000);
    EXPECT_EQ(out.Replace().code, 0);
  }
  TFileStream in(path, StreamMode::OpenReadExclusive);
  Bytes block(4096);
  EXPECT_EQ(in.Seek(7000), 7000);
  EXPECT_EQ(in.Read(block.data(), 4096), 3000);  // short at the end
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 3000, bytes.begin() + 7000));
  EXPECT_EQ(in.Position(), 10000);
  EXPECT_EQ(in.Read(block.data(), 4096), 0);
  // Beyond the end: the position moves, reads return nothing.
  EXPECT_EQ(in.Seek(20000), 20000);
  EXPECT_EQ(in.Read(block.data(), 10), 0);
  EXPECT_EQ(in.Size(), 10000);
}

TEST_F(FileStreamTest, PathsWithSpacesAndNonAsciiLetters) {
  const std::string path = dir.File(u8"Película Ñandú 映画 ✓.sfd");
  {
    TFileStream out(path, StreamMode::CreateExclusive);
    EXPECT_EQ(out.Write("S", 1), 1);
    EXPECT_EQ(out.Replace().code, 0);
  }
  EXPECT_TRUE(fs::exists(FromUtf8(path)));
  TFileStream in(path, StreamMode::OpenReadExclusive);
  EXPECT_EQ(in.Size(), 1);
}

TEST_F(FileStreamTest, FolderIsNoInput) {
  EXPECT_EQ(MessageOf<EFOpenError>(Utf8(dir.path()), StreamMode::OpenReadExclusive),
            "Cannot open file " + Utf8(dir.path()));
}

// The buffered stream against a plain in-memory file: every call of a script must
// return, move and leave behind exactly what an unbuffered stream would.
struct MemoryFile {
  Bytes data;
  int64_t position = 0;

  int32_t Read(Bytes& out, int32_t count) {
    const int64_t left = static_cast<int64_t>(data.size()) - position;
    const int32_t got = left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(count, left));
    out.assign(data.begin() + position, data.begin() + position + got);
    position += got;
    return got;
  }
  void Write(const uint8_t* bytes, int32_t count) {
    const auto end = static_cast<size_t>(position + count);
    if (data.size() < end) data.resize(end, 0);  // a write past the end leaves zeros
    std::copy_n(bytes, count, data.begin() + position);
    position += count;
  }
};

enum class Script { Sequential, SeeksInsideBuffers, Random };
enum class Opened { Input, Created };

std::string ScriptName(Script script);

struct BufferedCase {
  Opened opened;
  Script script;
  int32_t bufferSize;  // -1: the stream's own choice for the mode
  friend std::ostream& operator<<(std::ostream& out, const BufferedCase& c) {
    return out << (c.opened == Opened::Input ? "input, " : "created file, ") << ScriptName(c.script)
               << ", buffer " << c.bufferSize;
  }
};

int32_t CapacityOf(const BufferedCase& c) {
  if (c.bufferSize >= 0) return c.bufferSize;
  return c.opened == Opened::Input ? TFileStream::ReadBufferSize : TFileStream::WriteBufferSize;
}

// Call sizes of every kind around the block and the buffer: below, at and above.
std::vector<int32_t> CallSizes(int32_t capacity) {
  std::vector<int32_t> sizes = {1, 7, 2047, 2048, 2049, 12288};
  for (const int32_t around : {capacity - 1, capacity, capacity + 1, 2 * capacity + 3})
    if (around > 0) sizes.push_back(around);
  return sizes;
}

class BufferedStreamTest : public FileStreamTest,
                           public ::testing::WithParamInterface<BufferedCase> {
 protected:
  void SetUp() override {
    const BufferedCase& c = GetParam();
    capacity = CapacityOf(c);
    path = dir.File("stream.bin");
    if (c.opened == Opened::Input) {
      model.data = Pattern(static_cast<size_t>(3 * capacity) + 20011, 40);
      WriteBytes(path, model.data);
    }
    const StreamMode mode =
        c.opened == Opened::Input ? StreamMode::OpenReadExclusive : StreamMode::CreateExclusive;
    stream = c.bufferSize < 0 ? std::make_unique<TFileStream>(path, mode)
                              : std::make_unique<TFileStream>(path, mode, c.bufferSize);
  }

  bool Writable() const { return GetParam().opened == Opened::Created; }

  void Read(int32_t count) {
    Bytes got(static_cast<size_t>(count) + 1, 0xEE);
    Bytes expected;
    const int32_t expectedCount = model.Read(expected, count);
    ASSERT_EQ(stream->Read(got.data(), count), expectedCount) << Where("read", count);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()))
        << Where("read", count) << ": other bytes";
    ASSERT_EQ(got[static_cast<size_t>(expectedCount)], 0xEE) << Where("read", count);
    Check("read", count);
  }

  void Write(int32_t count) {
    const Bytes bytes = Pattern(static_cast<size_t>(count), ++seed);
    ASSERT_EQ(stream->Write(bytes.data(), count), count) << Where("write", count);
    model.Write(bytes.data(), count);
    Check("write", count);
  }

  void Seek(int64_t to) {
    if (to < 0) to = 0;
    ASSERT_EQ(stream->Seek(to), to);
    model.position = to;
    Check("seek", to);
  }

  void Check(const char* what, int64_t amount) {
    ASSERT_EQ(stream->Position(), model.position) << Where(what, amount);
    ASSERT_EQ(stream->Size(), static_cast<int64_t>(model.data.size())) << Where(what, amount);
    trail += std::string(what) + " " + std::to_string(amount) + ", ";
  }

  std::string Where(const char* what, int64_t amount) const {
    return std::string("after ") + trail + "at " + what + " " + std::to_string(amount);
  }

  // Flushes, closes and compares the file itself with the model; a created file
  // takes its name at its replace.
  void ExpectFileMatches() {
    EXPECT_TRUE(stream->Flush());
    if (Writable()) {
      EXPECT_EQ(stream->Replace().code, 0);
    }
    EXPECT_TRUE(stream->Close());
    const Bytes onDisk = ReadBytes(path);
    ASSERT_EQ(onDisk.size(), model.data.size());
    EXPECT_TRUE(onDisk == model.data) << "file differs after " << trail;
  }

  int32_t capacity = 0;
  std::string path;
  std::unique_ptr<TFileStream> stream;
  MemoryFile model;
  uint32_t seed = 100;
  std::string trail;
};

TEST_P(BufferedStreamTest, BehavesAsAnUnbufferedFile) {
  const std::vector<int32_t> sizes = CallSizes(capacity);
  const auto step = [&](size_t i) {
    const int32_t count = sizes[i % sizes.size()];
    if (Writable() && i % 3 != 2) {
      Write(count);
    } else {
      Read(count);
    }
  };

  switch (GetParam().script) {
    case Script::Sequential:
      // From the start to past the end: a created file is written, then read back.
      for (size_t i = 0; i < 2 * sizes.size() && !HasFatalFailure(); ++i) {
        if (Writable()) {
          Write(sizes[i % sizes.size()]);
        } else {
          Read(sizes[i % sizes.size()]);
        }
      }
      if (Writable()) {
        Seek(0);
        for (size_t i = 0; i < 2 * sizes.size() && !HasFatalFailure(); ++i)
          Read(sizes[i % sizes.size()]);
      }
      break;
    case Script::SeeksInsideBuffers:
      // Short hops backwards and forwards around what was just buffered.
      for (size_t i = 0; i < 3 * sizes.size() && !HasFatalFailure(); ++i) {
        step(i);
        const int64_t hop[] = {-1, -2048, -(capacity / 2), 5, capacity / 3, -3000};
        Seek(model.position + hop[i % std::size(hop)]);
      }
      break;
    case Script::Random: {
      std::mt19937 random(static_cast<uint32_t>(capacity) + 7);
      for (int i = 0; i < 400 && !HasFatalFailure(); ++i) {
        const auto size = static_cast<int64_t>(model.data.size());
        switch (random() % 5) {
          case 0:
            Seek(static_cast<int64_t>(random() % static_cast<uint32_t>(size + 3000)));
            break;
          case 1:
            Seek(model.position - static_cast<int64_t>(random() % 5000));
            break;
          default:
            step(random());
        }
      }
      break;
    }
  }
  if (!HasFatalFailure()) ExpectFileMatches();
}

std::string ScriptName(Script script) {
  switch (script) {
    case Script::Sequential:
      return "Sequential";
    case Script::SeeksInsideBuffers:
      return "SeeksInsideBuffers";
    case Script::Random:
      return "Random";
  }
  return "";
}

std::vector<BufferedCase> AllBufferedCases() {
  std::vector<BufferedCase> cases;
  for (const Opened opened : {Opened::Input, Opened::Created})
    for (const Script script : {Script::Sequential, Script::SeeksInsideBuffers, Script::Random})
      for (const int32_t bufferSize : {-1, 0, 1, 1000, 4096})
        cases.push_back({opened, script, bufferSize});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryBufferSize, BufferedStreamTest,
                         ::testing::ValuesIn(AllBufferedCases()), [](const auto& testInfo) {
                           const BufferedCase& c = testInfo.param;
                           return std::string(c.opened == Opened::Input ? "Input" : "Created") +
                                  "_" + ScriptName(c.script) + "_" +
                                  (c.bufferSize < 0 ? std::string("DefaultBuffer")
                                                    : "Buffer" + std::to_string(c.bufferSize));
                         });

TEST_F(FileStreamTest, InputRefusesWritesAtOnce) {
  const std::string path = dir.File("input.bin");
  WriteBytes(path, Pattern(5000, 41));
  {
    TFileStream in(path, StreamMode::OpenReadExclusive);
    EXPECT_EQ(in.Write("abc", 3), 0);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(in.Size(), 5000);
  }
  EXPECT_TRUE(ReadBytes(path) == Pattern(5000, 41));
}

TEST_F(FileStreamTest, ReplaceWritesWhatIsStillBuffered) {
  const std::string path = dir.File("left.bin");
  const Bytes bytes = Pattern(5000, 42);
  {
    TFileStream out(path, StreamMode::CreateExclusive);
    ASSERT_EQ(out.Write(bytes.data(), 5000), 5000);
    ASSERT_EQ(out.Replace().code, 0);
  }
  EXPECT_TRUE(ReadBytes(path) == bytes);
}

TEST_F(FileStreamTest, WriteWhereTheFileCannotGoIsReportedNeverLost) {
  // Far past the largest file the file system holds: the seek or the write there
  // fails, whichever the system refuses first, and either must stay reported.
  constexpr int64_t kBeyondAnyFile = int64_t{1} << 60;
  for (const int32_t size : {int32_t{2048}, TFileStream::WriteBufferSize + 1}) {
    SCOPED_TRACE(size);
    TFileStream out(dir.File("far.bin"), StreamMode::CreateExclusive);
    const Bytes bytes = Pattern(static_cast<size_t>(size), 44);
    ASSERT_EQ(out.Seek(kBeyondAnyFile), kBeyondAnyFile);
    out.Write(bytes.data(), size);
    EXPECT_FALSE(out.Flush());
    EXPECT_EQ(out.Write(bytes.data(), 1), 0);
    EXPECT_FALSE(out.Close());
  }
}

struct FullDiskCase {
  const char* name;
  int32_t writeSize;
  int32_t writes;
  // What the calls return in turn until the first short one, which must come.
  int32_t acceptedWrites;
  friend std::ostream& operator<<(std::ostream& out, const FullDiskCase& c) {
    return out << c.name;
  }
};

class FullDiskStreamTest : public FileStreamTest,
                           public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskStreamTest, FailedWriteIsReportedNeverLost) {
  const FullDiskCase& c = GetParam();
  const FullDisk disk;
  if (disk.Target().empty()) GTEST_SKIP() << "no small disk could be mounted here (needs root)";
  TFileStream out(disk.Target(), StreamMode::CreateExclusive);
  const Bytes bytes = Pattern(static_cast<size_t>(c.writeSize), 43);
  for (int32_t i = 0; i < c.writes; ++i) {
    const int32_t put = out.Write(bytes.data(), c.writeSize);
    if (i < c.acceptedWrites) {
      ASSERT_EQ(put, c.writeSize) << "write " << i << " was buffered";
    } else {
      ASSERT_LT(put, c.writeSize) << "write " << i << " could not flush the full buffer";
    }
  }
  EXPECT_FALSE(out.Flush());
  // The loss stays reported: nothing more is accepted, and a second flush still fails.
  EXPECT_EQ(out.Write(bytes.data(), 1), 0);
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(out.Close());
}

constexpr int32_t kBlocksPerWriteBuffer = TFileStream::WriteBufferSize / 2048;

INSTANTIATE_TEST_SUITE_P(
    EachWayToTheDisk, FullDiskStreamTest,
    ::testing::Values(
        // Held in the buffer, lost at the flush.
        FullDiskCase{"HeaderOnlyFailsAtFlush", 12288, 1, 1},
        // Blocks fill the buffer; the one that needs room finds the flush failing.
        FullDiskCase{"BlocksFailWhenTheBufferFills", 2048, kBlocksPerWriteBuffer + 3,
                     kBlocksPerWriteBuffer},
        // Larger than the buffer: goes straight to the disk and comes back short.
        FullDiskCase{"LargerThanTheBuffer", TFileStream::WriteBufferSize + 1, 2, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace

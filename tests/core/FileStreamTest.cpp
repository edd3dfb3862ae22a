// The file stream on real files: unshared opens, what a create may and may not
// change, and reads, writes and positions.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/TestFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"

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
    // Creating over the held file changed nothing.
    EXPECT_EQ(held.Size(), 5000);
  }
  EXPECT_TRUE(ReadBytes(path) == Pattern(5000, 1));
  // Released with the stream.
  EXPECT_NO_THROW(TFileStream(path, StreamMode::OpenReadExclusive));
}

TEST_F(FileStreamTest, CreatedTargetIsHeldToo) {
  const std::string path = dir.File("fixed.sfd");
  TFileStream target(path, StreamMode::CreateExclusive);
  EXPECT_THROW(TFileStream(path, StreamMode::OpenReadExclusive), EFOpenError);
  EXPECT_THROW(TFileStream(path, StreamMode::CreateExclusive), EFCreateError);
}

TEST_F(FileStreamTest, CreateEmptiesAnExistingFile) {
  const std::string path = dir.File("old.sfd");
  WriteBytes(path, Pattern(9000, 2));
  TFileStream target(path, StreamMode::CreateExclusive);
  EXPECT_EQ(target.Size(), 0);
}

TEST_F(FileStreamTest, ReadsWritesAndSeeksAtTrackedPositions) {
  const std::string path = dir.File("data.bin");
  const Bytes bytes = Pattern(10000, 3);
  {
    TFileStream out(path, StreamMode::CreateExclusive);
    EXPECT_EQ(out.Write(bytes.data(), 6000), 6000);
    EXPECT_EQ(out.Write(bytes.data() + 6000, 4000), 4000);
    EXPECT_EQ(out.Position(), 10000);
    EXPECT_EQ(out.Size(), 10000);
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
  }
  EXPECT_TRUE(fs::exists(FromUtf8(path)));
  TFileStream in(path, StreamMode::OpenReadExclusive);
  EXPECT_EQ(in.Size(), 1);
}

TEST_F(FileStreamTest, FolderIsNoInput) {
  EXPECT_EQ(MessageOf<EFOpenError>(Utf8(dir.path()), StreamMode::OpenReadExclusive),
            "Cannot open file " + Utf8(dir.path()));
}

}  // namespace

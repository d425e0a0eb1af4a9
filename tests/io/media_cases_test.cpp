// What each unit family does with the files it may meet in the media
// folder: none yet, a read-only one, a folder, a FIFO, a symbolic link to a
// file elsewhere, a link to a device, and a full disk. Media must be
// regular files; anything else is refused by name and never blocks or
// feeds a unit without end. A write the file refuses is reported and
// counted, never taken for success.
//
// A full disk is a file-size limit (RLIMIT_FSIZE): writes past it fail
// with EFBIG as a full disk's fail with ENOSPC, on a regular file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>

#include "io/unit_transfer.h"
#include "io_fixture.h"

namespace iotest {
namespace {

enum class Medium {
  kMissing,        // no file yet
  kReadOnly,       // the words, mode 0444
  kUnreadable,     // the words, mode 0
  kFolder,         // a folder in the file's place
  kFifo,           // a FIFO with nobody at the other end
  kLinkToFile,     // a symbolic link to the words kept elsewhere
  kLinkToDevice,   // a symbolic link to /dev/zero
  kFullDisk,       // the words, and no room for more
};

// Writes past `bytes` fail (EFBIG) while it lives; SIGXFSZ is ignored so
// that they fail instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

constexpr uint64_t A = Word(0100, 0200), B = Word(0101, 0201), C = Word(0102, 0202);

class MediaCases : public IoTest {
 protected:
  struct Case {
    const char* name;
    Medium medium;
    std::function<void()> check;   // selects, transfers and checks
  };

  void SetUp() override {
    IoTest::SetUp();
    std::filesystem::create_directories(Folder());
  }

  // Puts `medium` at `path`, holding `words` where it holds any.
  void Make(Medium medium, const std::string& path, const std::vector<uint64_t>& words) {
    switch (medium) {
      case Medium::kMissing: break;
      case Medium::kReadOnly:
      case Medium::kUnreadable:
        WriteWords(path, words);
        chmod(path.c_str(), medium == Medium::kReadOnly ? 0444 : 0);
        break;
      case Medium::kFolder: std::filesystem::create_directories(path); break;
      case Medium::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
      case Medium::kLinkToFile:
        WriteWords(Elsewhere(), words);
        std::filesystem::create_symlink(Elsewhere(), path);
        break;
      case Medium::kLinkToDevice: std::filesystem::create_symlink("/dev/zero", path); break;
      case Medium::kFullDisk: WriteWords(path, words); break;
    }
  }

  // Runs every case on a fresh medium at `path` (the units closed and
  // forgotten in between; `mount` mounts a tape again).
  void RunCases(const std::string& path, const std::vector<uint64_t>& words,
                const std::vector<Case>& cases, const std::function<void()>& mount = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      units.CloseAll();
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
      std::filesystem::remove_all(Elsewhere(), ignored);
      if (RunningAsRoot() && (c.medium == Medium::kReadOnly || c.medium == Medium::kUnreadable)) {
        continue;  // permissions do not bind root
      }
      Make(c.medium, path, words);
      if (mount) mount();
      m.stopped = false;
      m.copyCheck = false;
      printedLines.clear();
      counterReports.clear();
      m.log.Take();
      TakeDebug();
      c.check();
    }
  }

  std::string Elsewhere() const { return Scratch("kept-elsewhere"); }
};

// --- the card reader: READ 2048 and COPY -----------------------------------------------

TEST_F(MediaCases, CardReader) {
  const std::string deck = Media("card-reader.deck");
  auto refused = [&](const std::string& reason, bool logged) {
    Io(OP_READ, 2048);
    EXPECT_FALSE(units.cardReader.ready);
    EXPECT_EQ(m.log.Take(),
              logged ? "*** Error opening I/O component: " + deck + " (" + reason + ")\n" : "");
    EXPECT_EQ(TakeDebug(), "fopen failed (" + reason + ") [path = " + deck + "]\n");
    EXPECT_EQ(Copy(10), 0u);
    EXPECT_TRUE(m.stopped);
    EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  };
  auto reads = [&] {
    Io(OP_READ, 2048);
    EXPECT_TRUE(units.cardReader.ready);
    EXPECT_EQ(m.log.Take(), "Reading from " + deck + "\n");
    EXPECT_EQ(Copy(10), 0u);
    EXPECT_EQ(FullWordAt(10), A);
    EXPECT_EQ(units.ReaderCardCount(), 1);
  };
  RunCases(deck, {A, B, C},
           {
               {"missing", Medium::kMissing,
                [&] {
                  refused("No such file or directory", false);
                  // The next READ tries the file again: never ready
                  // without one. A deck put there since is read.
                  refused("No such file or directory", false);
                  EXPECT_EQ(units.ReaderCardCount(), 0);
                  EXPECT_TRUE(counterReports.empty());
                  WriteWords(deck, {A});
                  m.stopped = false;
                  reads();
                }},
               {"read-only", Medium::kReadOnly, reads},
               {"unreadable", Medium::kUnreadable, [&] { refused("Permission denied", false); }},
               {"folder", Medium::kFolder, [&] { refused("Is a directory", false); }},
               {"FIFO", Medium::kFifo,
                [&] {
                  refused("not a regular file", true);
                  EXPECT_TRUE(std::filesystem::is_fifo(deck));
                }},
               {"link to a deck kept elsewhere", Medium::kLinkToFile, reads},
               {"link to a device", Medium::kLinkToDevice,
                [&] { refused("not a regular file", true); }},
           });
}

// --- the card punch: WRITE 1024 and 24 COPYs -------------------------------------------------

TEST_F(MediaCases, CardPunch) {
  const std::string deck = Media("card-punch.deck");
  auto punchCard = [&] {
    Io(OP_WRITE, 1024);
    for (int i = 0; i < 24; ++i) {
      PutFullWord(2 * i, Word(i, 077));
      Copy(2 * i);
    }
  };
  auto refused = [&](const std::string& reason) {
    Io(OP_WRITE, 1024);
    EXPECT_FALSE(units.cardPunch.ready);
    EXPECT_EQ(m.log.Take(), "*** Error opening I/O component: " + deck + " (" + reason + ")\n");
    EXPECT_EQ(TakeDebug(), "*** Error opening I/O component [" + reason + "]\n");
    Copy(0);
    EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
    // Still reported at the next WRITE: no words vanish into a punch with
    // no file.
    Io(OP_WRITE, 1024);
    EXPECT_FALSE(units.cardPunch.ready);
    EXPECT_EQ(m.log.Take(), "*** Error opening I/O component: " + deck + " (" + reason + ")\n");
    EXPECT_EQ(units.LostOutput(), 0u);
  };
  auto punches = [&](const std::string& file) {
    punchCard();
    EXPECT_EQ(m.log.Take(), "Writing to " + deck + "\n");
    std::vector<uint64_t> card = ReadWords(file);
    ASSERT_EQ(card.size(), 24u);   // the new card flushed
    EXPECT_EQ(card[23], Word(23, 077));
    EXPECT_EQ(units.PunchCardCount(), 1);
  };
  // The punch keeps the cards in its file (tests/io/cards_test.cpp): here
  // each medium starts empty.
  RunCases(deck, {},
           {
               {"missing", Medium::kMissing, [&] { punches(deck); }},
               {"read-only", Medium::kReadOnly, [&] { refused("Permission denied"); }},
               {"folder", Medium::kFolder,
                [&] {
                  refused("Is a directory");
                  std::filesystem::remove(deck);
                  Io(OP_WRITE, 1024);
                  EXPECT_TRUE(units.cardPunch.ready);
                  EXPECT_TRUE(Exists(deck));
                }},
               {"FIFO", Medium::kFifo,
                [&] {
                  refused("not a regular file");
                  EXPECT_TRUE(std::filesystem::is_fifo(deck));
                }},
               {"link to a deck kept elsewhere", Medium::kLinkToFile,
                [&] {
                  punches(Elsewhere());
                  EXPECT_TRUE(std::filesystem::is_symlink(deck));
                }},
               {"link to a device", Medium::kLinkToDevice, [&] { refused("not a regular file"); }},
               {"full disk", Medium::kFullDisk,
                [&] {
                  FileSizeLimit limit(100);
                  punchCard();
                  EXPECT_EQ(m.log.Take(), "Writing to " + deck + "\n*** Write error\n*** Output lost: " +
                                              deck + " (File too large)\n");
                  EXPECT_FALSE(m.copyCheck);   // the card counts as punched
                  EXPECT_EQ(units.PunchCardCount(), 1);
                  EXPECT_EQ(units.LostOutput(), 1u);
                  punchCard();   // the file is named once
                  EXPECT_EQ(m.log.Take(), "*** Write error\n");
                  EXPECT_EQ(units.LostOutput(), 2u);
                  EXPECT_EQ(units.LostFiles(), std::vector<std::string>{deck});
                }},
           });
}

// --- the tapes: a saved tape mounted on unit 1 ------------------------------------------

TEST_F(MediaCases, Tape) {
  const std::string tape = Scratch("saved.tape");
  auto readRefused = [&](const std::string& reason, bool logged) {
    Io(OP_READ, 256);
    EXPECT_FALSE(units.tapes[0].ready);
    EXPECT_EQ(m.log.Take(),
              logged ? "*** Error opening I/O component: " + tape + " (" + reason + ")\n" : "");
    EXPECT_EQ(TakeDebug(), "fopen failed (" + reason + ") [path = " + tape + "]\n");
    EXPECT_EQ(units.tapes[0].path, tape);   // kept
  };
  auto writeRefused = [&](const std::string& reason) {
    units.UnmountTape(units.tapes[0]);
    Io(OP_WRITE, 256);
    EXPECT_FALSE(units.tapes[0].ready);
    EXPECT_EQ(m.log.Take(), "*** Error opening I/O component: " + tape + " (" + reason + ")\n");
  };
  auto writesAndReads = [&](const std::string& file) {
    Io(OP_WRITE, 256);
    for (uint64_t w : {B, C}) {
      PutFullWord(50, w);
      Copy(50);
    }
    Io(OP_WRITEEF, 256);
    EXPECT_EQ(ReadWords(file), (std::vector<uint64_t>{B, C, EOF_GAP}));
    Io(OP_READ, 256);
    EXPECT_EQ(Copy(60), 0u);
    EXPECT_EQ(FullWordAt(60), B);
  };
  RunCases(
      tape, {A, EOF_GAP},
      {
          {"missing", Medium::kMissing,
           [&] {
             readRefused("No such file or directory", false);
             // The next READ tries the file again: never ready without
             // one, and COPY is a copy check.
             readRefused("No such file or directory", false);
             EXPECT_EQ(Copy(60), 0u);
             EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
             EXPECT_FALSE(Exists(tape));
             // A WRITE (once the tape no longer reads) creates it.
             units.UnmountTape(units.tapes[0]);
             Io(OP_WRITE, 256);
             EXPECT_TRUE(units.tapes[0].ready);
             EXPECT_TRUE(Exists(tape));
           }},
          {"read-only", Medium::kReadOnly,
           [&] {
             Io(OP_READ, 256);
             EXPECT_EQ(Copy(60), 0u);
             EXPECT_EQ(FullWordAt(60), A);
             Io(OP_REWIND, 256);
             Io(OP_WRITE, 256);
             m.log.Take();
             PutFullWord(50, B);
             Copy(50);
             EXPECT_TRUE(m.copyCheck);
             EXPECT_THAT(m.log.Take(), StartsWith("*** Write error\n*** Copy check - write error\n"));
             EXPECT_EQ(ReadWords(tape), (std::vector<uint64_t>{A, EOF_GAP}));
             writeRefused("Permission denied");   // never opened yet: a WRITE cannot open it
           }},
          {"folder", Medium::kFolder,
           [&] {
             readRefused("Is a directory", false);
             writeRefused("Is a directory");
           }},
          {"FIFO", Medium::kFifo,
           [&] {
             readRefused("not a regular file", true);
             writeRefused("not a regular file");
             EXPECT_TRUE(std::filesystem::is_fifo(tape));
           }},
          {"link to a tape kept elsewhere", Medium::kLinkToFile,
           [&] {
             writesAndReads(Elsewhere());
             EXPECT_TRUE(std::filesystem::is_symlink(tape));
           }},
          {"link to a device", Medium::kLinkToDevice,
           [&] {
             readRefused("not a regular file", true);
             writeRefused("not a regular file");
           }},
          {"full disk", Medium::kFullDisk,
           [&] {
             FileSizeLimit limit(0);
             Io(OP_WRITE, 256);
             ASSERT_TRUE(units.tapes[0].ready);
             PutFullWord(50, B);
             Copy(50);   // into the stream's buffer
             m.log.Take();
             Io(OP_WRITE, 256);   // the gap and the buffered word meet the full disk
             EXPECT_EQ(m.log.Take(), "*** Error writing EOR gap\n*** Output lost: " + tape +
                                         " (File too large)\n");
             Copy(50);
             Io(OP_WRITEEF, 256);
             EXPECT_EQ(m.log.Take(), "*** Error writing EOF gap\n");
             EXPECT_EQ(units.tapes[0].file, nullptr);
             EXPECT_GE(units.LostOutput(), 2u);
             EXPECT_EQ(units.LostFiles(), std::vector<std::string>{tape});
           }},
      },
      [&] { units.MountSaved(1, tape); });
}

// --- the drums: drum 1 -------------------------------------------------------------------

TEST_F(MediaCases, Drum) {
  const std::string drum = Media("drum-1.drum");
  auto refused = [&](const std::string& reason, bool logged) {
    Io(OP_READ, 128);
    EXPECT_FALSE(units.drums[0].ready);
    EXPECT_EQ(m.log.Take(),
              logged ? "*** Error opening I/O component: " + drum + " (" + reason + ")\n" : "");
    EXPECT_EQ(TakeDebug(), "fopen failed (" + reason + ") [path = " + drum + "]\n");
    Copy(10);
    EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  };
  auto writeRefused = [&](const std::string& reason) {
    units.CloseAll();
    Io(OP_WRITE, 128);
    EXPECT_FALSE(units.drums[0].ready);
    EXPECT_EQ(m.log.Take(), "*** Error opening I/O component: " + drum + " (" + reason + ")\n");
  };
  RunCases(drum, {A},
           {
               {"missing", Medium::kMissing,
                [&] {
                  refused("No such file or directory", true);   // the copy check's file named
                  // Again at the next READ: never ready without a file.
                  refused("No such file or directory", true);
                  EXPECT_FALSE(Exists(drum));
                  // A WRITE after the failed READs creates the drum, and
                  // every word reaches it.
                  Io(OP_WRITE, 128);
                  EXPECT_TRUE(units.drums[0].ready);
                  EXPECT_EQ(m.log.Take(), "Writing to " + drum + "\n");
                  PutFullWord(10, B);
                  Copy(10);
                  PutFullWord(10, C);
                  Copy(10);
                  EXPECT_EQ(ReadWords(drum), (std::vector<uint64_t>{B, 0, C}));
                  EXPECT_EQ(units.LostOutput(), 0u);
                }},
               {"read-only", Medium::kReadOnly,
                [&] {
                  Io(OP_READ, 128);
                  Copy(10);
                  EXPECT_EQ(FullWordAt(10), A);
                  Io(OP_WRITE, 128);
                  m.log.Take();
                  Copy(10);
                  EXPECT_THAT(m.log.Take(),
                              StartsWith("*** Write error\n*** Copy check - write error\n"));
                  EXPECT_EQ(ReadWords(drum), (std::vector<uint64_t>{A}));
                }},
               {"folder", Medium::kFolder,
                [&] {
                  refused("Is a directory", true);
                  writeRefused("Is a directory");
                }},
               {"FIFO", Medium::kFifo,
                [&] {
                  refused("not a regular file", true);
                  writeRefused("not a regular file");
                }},
               {"link to a drum kept elsewhere", Medium::kLinkToFile,
                [&] {
                  Io(OP_WRITE, 128);
                  Io(OP_SETDR, 2);
                  PutFullWord(10, B);
                  Copy(10);
                  EXPECT_EQ(ReadWords(Elsewhere()), (std::vector<uint64_t>{A, 0, B}));
                }},
               {"link to a device", Medium::kLinkToDevice,
                [&] {
                  refused("not a regular file", true);
                  writeRefused("not a regular file");
                }},
               {"full disk", Medium::kFullDisk,
                [&] {
                  Io(OP_WRITE, 128);
                  ASSERT_TRUE(units.drums[0].ready);
                  m.log.Take();
                  TakeDebug();
                  Io(OP_SETDR, 100);
                  FileSizeLimit limit(100);
                  Copy(10);
                  EXPECT_TRUE(m.copyCheck);
                  EXPECT_TRUE(m.stopped);
                  const std::string log = m.log.Take();
                  EXPECT_THAT(log, StartsWith("*** Write error\n*** Copy check - write error\n"));
                  EXPECT_THAT(log, HasSubstr("*** Output lost: " + drum + " (File too large)\n"));
                  EXPECT_EQ(TakeDebug(), "*** Write error [File too large]\n");
                  EXPECT_EQ(units.drums[0].position, 100u);   // not advanced
                  EXPECT_EQ(units.LostOutput(), 1u);
                }},
           });
}

// A scratch tape's name taken by a FIFO: Mount Scratch neither blocks nor
// replaces it; it refuses the mount, saying why, and the unit keeps
// nothing mounted.
TEST_F(MediaCases, ScratchTapeThatIsAFifo) {
  const std::string path = units.ScratchTapePath(2);
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  std::string error;
  EXPECT_EQ(units.MountScratch(2, &error), "");
  EXPECT_EQ(error, "Can't create scratch tape " + path + ": not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(path));
  EXPECT_EQ(units.MountedPath(2), "");
  Io(OP_WRITE, 257);
  EXPECT_FALSE(units.tapes[1].ready);
  EXPECT_EQ(m.log.Take(),
            "*** No tape mounted on tape unit 2 (257): mount a scratch tape or a saved tape on it "
            "first\n");
}

// A tape's words wait in its stream's buffer until something puts them
// out: closing the tape, a REWIND, the end of a run. A file that refuses
// them then has lost them: counted, its name logged, and the tape still
// goes where it was sent. Each row writes its own tape (a file's name is
// logged once).
TEST_F(MediaCases, BufferedTapeWordsRefusedByTheFileAreCounted) {
  struct Row {
    const char* name;
    std::function<void(int tape)> putOut;
    std::function<void(int tape)> after;
  };
  const std::vector<Row> rows = {
      {"closed", [&](int tape) { units.Unmount(tape); }, {}},
      {"REWIND", [&](int tape) { Io(OP_REWIND, 255 + tape); },
       [&](int tape) {
         ASSERT_NE(units.tapes[tape - 1].file, nullptr);
         EXPECT_EQ(ftello(units.tapes[tape - 1].file), 0);   // at the load point
       }},
      {"REWIND from the panel", [&](int) { units.EndRecordAndRewind(256 + 2); }, {}},
      {"end of run", [&](int) { units.FlushTapeWords(); }, {}},
  };
  int tape = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++tape;
    const std::string path = units.MountScratch(tape);
    const uint64_t lostBefore = units.LostOutput();
    Io(OP_WRITE, 255 + tape);
    PutFullWord(50, A);
    Copy(50);
    Copy(50);
    m.log.Take();
    {
      FileSizeLimit limit(0);
      row.putOut(tape);
    }
    EXPECT_GE(units.LostOutput(), lostBefore + 1);
    EXPECT_THAT(m.log.Take(), HasSubstr("*** Output lost: " + path + " (File too large)\n"));
    EXPECT_EQ(ReadWords(path), std::vector<uint64_t>{});
    if (row.after) row.after(tape);
    // Once reported, the words are gone: nothing is put out or counted twice.
    const uint64_t lost = units.LostOutput();
    units.Unmount(tape);
    EXPECT_EQ(units.LostOutput(), lost);
  }
}

// --- the media folder's claim ----------------------------------------------------------

TEST_F(MediaCases, SecondClaimOnAFolderNamesTheHolder) {
  std::string error;
  ASSERT_TRUE(units.ClaimMediaFolder("dravik-test", &error)) << error;
  EXPECT_EQ(ReadBytes(Media("in-use.lock")),
            "dravik-test (pid " + std::to_string(getpid()) + ")\n");
  Machine other;
  Units& second = AttachUnits(other, Folder());
  EXPECT_FALSE(second.ClaimMediaFolder("dravik", &error));
  EXPECT_EQ(error, "The media folder " + Folder() + " is in use by dravik-test (pid " +
                       std::to_string(getpid()) + ")");
  // Another folder is free; the claim ends with the units that hold it.
  second.SetMediaFolder(Scratch("other-media"));
  EXPECT_TRUE(second.ClaimMediaFolder("dravik", &error)) << error;
  units.SetMediaFolder(Scratch("third-media"));
  Machine third;
  EXPECT_TRUE(AttachUnits(third, Folder()).ClaimMediaFolder("dravik", &error)) << error;
}

// A real second process: runs `take` (a claim, a tape selected), tells
// the parent whether it worked, and keeps what it took until the parent
// lets it go (closes the pipe) or the test ends.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<bool()>& take) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const char taken = take() ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char c;
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char taken = 'n';
    if (read(ready[0], &taken, 1) != 1) taken = 'n';
    close(ready[0]);
    taken_ = taken == 'y';
  }
  ~OtherProcess() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool Taken() const { return taken_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool taken_ = false;
};

// The claim is a lock on the folder itself: another process is refused
// with the holder's name, also once in-use.lock is deleted (the name is
// only the message), and a lock file that is a symbolic link is replaced,
// its target kept. The tools ask MediaFolderHolder before writing.
TEST_F(MediaCases, ClaimHeldByAnotherProcess) {
  WriteBytes(Elsewhere(), "kept");
  std::filesystem::create_symlink(Elsewhere(), Media("in-use.lock"));
  OtherProcess other([&] {
    std::string error;
    return units.ClaimMediaFolder("dravik-test", &error);
  });
  ASSERT_TRUE(other.Taken());
  const std::string holder = "dravik-test (pid " + std::to_string(other.Pid()) + ")";
  EXPECT_EQ(ReadBytes(Elsewhere()), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(Media("in-use.lock")));
  EXPECT_EQ(MediaFolderHolder(Folder()), holder);
  EXPECT_EQ(MediaFolderHolderOf(Media("card-punch.deck")), holder);
  EXPECT_EQ(MediaFolderHolder(Scratch("")), "");
  std::string error;
  EXPECT_FALSE(units.ClaimMediaFolder("dravik", &error));
  EXPECT_EQ(error, "The media folder " + Folder() + " is in use by " + holder);
  std::filesystem::remove(Media("in-use.lock"));
  EXPECT_FALSE(units.ClaimMediaFolder("dravik", &error));
  EXPECT_EQ(error, "The media folder " + Folder() + " is in use by another program");
  // Through another name for the folder, the same.
  std::filesystem::create_symlink(Folder(), Scratch("linked-media"));
  units.SetMediaFolder(Scratch("linked-media"));
  EXPECT_FALSE(units.ClaimMediaFolder("dravik", &error));
  other.Release();
  EXPECT_EQ(MediaFolderHolder(Folder()), "");
  EXPECT_TRUE(units.ClaimMediaFolder("dravik", &error)) << error;
}

// Two processes never write one saved tape together, nor read one that
// another writes: the second is refused at its selection.
TEST_F(MediaCases, SavedTapeInUseByAnotherProcess) {
  const std::string tape = Scratch("shared.tape");
  WriteWords(tape, {A, EOF_GAP});
  units.MountSaved(1, tape);
  {
    OtherProcess writer([&] {
      Io(OP_WRITE, 256);
      return units.tapes[0].ready;
    });
    ASSERT_TRUE(writer.Taken());
    for (Operation op : {OP_WRITE, OP_READ}) {
      SCOPED_TRACE(op);
      units.CloseAll();
      units.MountSaved(1, tape);
      m.log.Take();
      Io(op, 256);
      EXPECT_FALSE(units.tapes[0].ready);
      EXPECT_EQ(m.log.Take(), "*** Error opening I/O component: " + tape + " (in use by another program)\n");
    }
  }
  // Readers share it; once the other has let it go, it is written here.
  OtherProcess reader([&] {
    units.CloseAll();
    units.MountSaved(1, tape);
    Io(OP_READ, 256);
    return units.tapes[0].ready;
  });
  ASSERT_TRUE(reader.Taken());
  units.CloseAll();
  units.MountSaved(1, tape);
  Io(OP_READ, 256);
  EXPECT_TRUE(units.tapes[0].ready);
  Io(OP_REWIND, 256);
  Io(OP_WRITE, 256);
  EXPECT_FALSE(units.tapes[0].ready);   // the reader still has it
  reader.Release();
  Io(OP_WRITE, 256);
  EXPECT_TRUE(units.tapes[0].ready);
}

// A new scratch tape replaces a symbolic link in its place, not the tape
// kept elsewhere that the link names.
TEST_F(MediaCases, ScratchTapeReplacesALinkNotItsTarget) {
  WriteWords(Elsewhere(), {A, EOF_GAP});
  std::filesystem::create_symlink(Elsewhere(), units.ScratchTapePath(1));
  EXPECT_EQ(units.MountScratch(1), units.ScratchTapePath(1));
  EXPECT_FALSE(std::filesystem::is_symlink(units.ScratchTapePath(1)));
  EXPECT_EQ(ReadWords(Elsewhere()), (std::vector<uint64_t>{A, EOF_GAP}));
  EXPECT_EQ(ReadWords(units.ScratchTapePath(1)), std::vector<uint64_t>{});
}

TEST_F(MediaCases, ClaimMakesTheFolderOrSaysWhyNot) {
  WriteBytes(Scratch("blocker"), "a file where a folder should be");
  units.SetMediaFolder(Scratch("blocker") + "/media");
  std::string error;
  EXPECT_FALSE(units.ClaimMediaFolder("dravik", &error));
  EXPECT_EQ(error, "Can't create folder: " + Scratch("blocker") + "/media");
  units.SetMediaFolder(Scratch("new/media"));
  EXPECT_TRUE(units.ClaimMediaFolder("dravik", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(Scratch("new/media")));
}

}  // namespace
}  // namespace iotest

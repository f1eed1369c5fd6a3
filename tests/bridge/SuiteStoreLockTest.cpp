// Another game process holds a suite's write lock: each wait of the store on its own. A
// write waits out a lock held for less than the busy time-out; a lock held longer makes the
// write report the suite locked (the bridge's store thread keeps it and tries again). Reads
// never wait for a writer, and read all their keys in one snapshot.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "bridge/support/SuiteLockHolder.h"
#include "platform/SqliteSuiteStore.h"
#include "support/TempDir.h"

namespace zarn {
namespace {

using namespace std::chrono_literals;
using test::SuiteLockHolder;

const std::string kSuite = "group.kolvari.shared";

class SuiteStoreLockTest : public testing::Test {
 protected:
  test::TempDir temp_;
  std::filesystem::path dir_ = temp_.path() / "group";
};

TEST_F(SuiteStoreLockTest, AWriteWaitsOutALockHeldForLessThanTheBusyTimeOut) {
  SqliteSuiteStore store(dir_);  // the default busy time-out, ten seconds
  store.write(kSuite, "k", "before");
  SuiteLockHolder holder(dir_, kSuite, 1);
  EXPECT_NO_THROW(store.write(kSuite, "k", "after"));
  EXPECT_EQ(SqliteSuiteStore(dir_).read(kSuite, "k"), boost::json::value("after"));
}

TEST_F(SuiteStoreLockTest, ALockHeldPastTheBusyTimeOutReportsTheSuiteLockedAndStoresNothing) {
  SqliteSuiteStore store(dir_, {std::chrono::milliseconds(300), {}});
  store.write(kSuite, "k", "before");
  SuiteLockHolder holder(dir_, kSuite, 60);
  EXPECT_THROW(store.write(kSuite, "k", "after"), SuiteLocked);
  EXPECT_THROW(store.write(kSuite, "other", "v"), SuiteLocked);
  ASSERT_TRUE(holder.holding());
  // Reads do not wait for the writer.
  EXPECT_EQ(store.read(kSuite, "k"), boost::json::value("before"));
  EXPECT_EQ(store.read(kSuite, "other"), std::nullopt);
  EXPECT_TRUE(holder.holding());
}

TEST(SuiteStoreSnapshotTest, AReadOfSeveralKeysSeesOneSnapshot) {
  // About reads beside a busy writer, not durability: on a memory file system its syncs cost
  // nothing and it goes through many rounds.
  if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  test::TempDir temp;
  const auto dir_ = temp.path() / "group";
  SqliteSuiteStore store(dir_);
  const pid_t writer =
      test::startStoreHelper({"write-pairs", dir_.string(), kSuite, "1000000"}, "started");
  ASSERT_GT(writer, 0);
  const std::vector<std::string> keys = {"kv_pair_a", "kv_pair_b"};
  int mixed = 0;
  int whole = 0;
  // Until the writer has gone through many rounds while this process read.
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (long first = -1, round = 0;
       round < first + 300 && std::chrono::steady_clock::now() < until;) {
    const auto values = store.read(kSuite, keys);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    ASSERT_TRUE((*values)[0] && (*values)[1]);
    if ((*values)[0] != (*values)[1]) {
      ++mixed;
    } else {
      ++whole;
    }
    round = std::stol(std::string((*values)[1]->as_string()));
    if (first < 0) first = round;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(mixed, 0) << "reads that mixed two states of the pair; " << whole << " whole";
}

}  // namespace
}  // namespace zarn

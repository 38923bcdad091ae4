// Waiting for a program while serving the queue (platform/win32/message_queue.cpp), on handles
// that may not wait or may not read the exit code.
#include "platform/program_wait.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace setup {
namespace {

using win32::Widen;

// The started child, with a handle of the right in `access` only, and the full handle kept to
// end it.
struct ChildWithHandle {
  ChildWithHandle(const std::string& job, DWORD access) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = Widen(Quoted(ModulePath()) + " --child " + job);
    EXPECT_TRUE(CreateProcessW(Widen(ModulePath()).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    full = process.hProcess;
    limited = OpenProcess(access, FALSE, process.dwProcessId);
    EXPECT_NE(limited, nullptr);
  }
  ~ChildWithHandle() {
    if (WaitForSingleObject(full, 0) == WAIT_TIMEOUT)
      TerminateProcess(full, 1);
    WaitForSingleObject(full, 10000);
    CloseHandle(limited);
    CloseHandle(full);
  }
  HANDLE full = nullptr, limited = nullptr;
};

// The test's clock for the wait: a second passes at every look, so that the waits that keep
// failing reach their limit after some thirty looks rather than thirty seconds.
std::uint64_t fakeNow = 0;
std::uint64_t FakeClock() {
  return fakeNow += 1000;
}

// A handle without the right to wait makes every wait fail, as a handle the system no longer
// answers for would. The wait ends after its limit, and as a failure, never as the end of the
// program, which still runs.
TEST(ProgramWaitTest, WaitsThatFailOnARealHandleAreGivenUpNotTakenForTheEnd) {
  ChildWithHandle child("sleep 60000", PROCESS_QUERY_LIMITED_INFORMATION);
  ASSERT_EQ(WaitForSingleObject(child.limited, 0), WAIT_FAILED) << "this handle can be waited on";
  fakeNow = 0;
  ProgramRun run = win32::WaitServingQueue(child.limited, FakeClock);
  EXPECT_EQ(run.outcome, StartOutcome::WaitFailed);
  EXPECT_GE(fakeNow, kWaitFailureLimitMs);
  EXPECT_EQ(WaitForSingleObject(child.full, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the program had ended after all";
}

// A handle that may wait but not read the exit code: the end is seen, and the code is unknown,
// never 0 nor the program's.
TEST(ProgramWaitTest, ExitCodeThatCannotBeReadIsUnknown) {
  ChildWithHandle child("exit 5", SYNCHRONIZE);
  DWORD code = 0;
  ASSERT_FALSE(GetExitCodeProcess(child.limited, &code)) << "this handle can read the code";
  ProgramRun run = win32::WaitServingQueue(child.limited);
  EXPECT_EQ(run.outcome, StartOutcome::EndedCodeUnknown);
  ProgramRun full = win32::WaitServingQueue(child.full);
  EXPECT_EQ(full.outcome, StartOutcome::Ended);
  EXPECT_EQ(full.exitCode, 5u);
}

} // namespace
} // namespace setup

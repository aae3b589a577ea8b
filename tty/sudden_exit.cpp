#include "tty/sudden_exit.h"

#include <limits.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace vantor::tty {

namespace {

// A slot is free, being filled (the handler skips it), or ready.
enum SlotState { kFree, kBusy, kReady };

struct LockSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

struct SettingsSlot {
  std::atomic<int> state{kFree};
  int fd;
  SavedTtySettings settings;
};

static_assert(std::atomic<int>::is_always_lock_free, "usable in a signal handler");

// Four ports, each with its device and its lock; room to spare.
constexpr int kSlots = 8;
LockSlot g_locks[kSlots];
SettingsSlot g_settings[kSlots];

template <typename Slot, typename Fill>
int Take(Slot (&slots)[kSlots], Fill fill) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kBusy)) {
      fill(slots[i]);
      slots[i].state.store(kReady);
      return i;
    }
  }
  return -1;
}

template <typename Slot>
void Give(Slot (&slots)[kSlots], int handle) {
  if (handle >= 0 && handle < kSlots) slots[handle].state.store(kFree);
}

}  // namespace

int RememberLockFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  return Take(g_locks, [&](LockSlot& slot) { memcpy(slot.path, path.c_str(), path.size() + 1); });
}

int RememberSettings(int fd, const SavedTtySettings& settings) {
  return Take(g_settings, [&](SettingsSlot& slot) {
    slot.fd = fd;
    slot.settings = settings;
  });
}

void ForgetLockFile(int handle) { Give(g_locks, handle); }

void ForgetSettings(int handle) { Give(g_settings, handle); }

void UndoAtSuddenExit() {
  // The settings first: a program that takes the port once its lock is gone
  // finds the device as it was. Exclusive use ends too: it stays with a
  // device that outlives this process's close (a pseudo-terminal whose
  // master is open), and only root could open it again.
  for (SettingsSlot& slot : g_settings) {
    if (slot.state.load() == kReady) {
      RestoreTtySettings(slot.fd, slot.settings);
      ioctl(slot.fd, TIOCNXCL);
    }
  }
  for (LockSlot& slot : g_locks) {
    if (slot.state.load() == kReady) unlink(slot.path);
  }
}

}  // namespace vantor::tty

/*
 * Keeps a mutex-guarded flag for hid_init, which is tried again on each request until it returns
 * 0, and an atomic count that HidapiUser's constructor raises and its destructor lowers.
 */
#include "device/hid/hidapi_session.h"

#include <hidapi.h>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_initMutex;
bool g_initialised = false;
std::atomic<int> g_liveObjects{0};
}  // namespace

HidapiUser::HidapiUser() {
  g_liveObjects.fetch_add(1);
  ensureInitialised();
}

HidapiUser::~HidapiUser() { g_liveObjects.fetch_sub(1); }

bool HidapiUser::ensureInitialised() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (!g_initialised) g_initialised = hid_init() == 0;
  return g_initialised;
}

int HidapiUser::liveObjects() { return g_liveObjects.load(); }

#pragma once
// What the system reports about this process's threads, on both platforms:
// their names, and the stack size of the calling thread.
#include <cstddef>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <pthread.h>

#include <filesystem>
#include <fstream>
#endif

namespace kavelo::testing {

// The names of the process's threads as a debugger or process viewer sees
// them (Linux keeps the first 15 bytes).
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
#if defined(_WIN32)
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) return names;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
    HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(thread, &description)) && description != nullptr) {
      const int n = ::WideCharToMultiByte(CP_UTF8, 0, description, -1, nullptr, 0, nullptr, nullptr);
      std::string name(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
      if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, description, -1, name.data(), n, nullptr, nullptr);
      if (!name.empty()) name.pop_back();  // the terminator
      names.push_back(std::move(name));
    }
    ::LocalFree(description);
    ::CloseHandle(thread);
  }
  ::CloseHandle(snapshot);
#else
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
#endif
  return names;
}

// The name a thread named `name` shows in thread_names().
inline std::string shown_thread_name(const std::string& name) {
#if defined(_WIN32)
  return name;
#else
  return name.substr(0, 15);
#endif
}

// The size of the calling thread's stack.
inline std::size_t this_thread_stack_bytes() {
#if defined(_WIN32)
  ULONG_PTR low = 0, high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
#endif
}

}  // namespace kavelo::testing

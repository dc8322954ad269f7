#pragma once
// Failures of the file layer: the DOS error numbers it reports, and the seam through which
// tests fail one file operation on purpose.
#include <cstdint>
#include <functional>

namespace vk::dosfs {

// DOS error numbers of the reports.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kReadFault = 100;   // a read gave fewer bytes than asked
constexpr int kWriteFault = 101;  // a write took fewer bytes than given

// Failure injection: the n-th file operation from now (1-based) fails with this kind.
enum class FailKind { AccessDenied, DiskFull, ShortRead };
void InjectFailure(std::uint64_t n, FailKind kind);
void ClearFailure();
// Called before each counted file operation: tests let time pass there (a slow disk) or
// look at what the user sees while the disk works. ClearFailure removes it.
void SetOperationHook(std::function<void()> hook);
// File operations counted since the last InjectFailure/ClearFailure/ResetOperationCount.
std::uint64_t OperationCount();
void ResetOperationCount();

// Every setting of the layer back to its start, as a fresh process has it: no failure
// injected, the lock's whole wait, names as bytes.
void ResetFileLayer();

}  // namespace vk::dosfs

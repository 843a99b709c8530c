// The one way the core and interop/ report how an operation ended: a value,
// or the failure that stopped it with its message parts. A failed operation
// has no value at all, so nothing half-made can be used by mistake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trinket {

// Why an operation did not give its value. `subject` names what it concerns
// (a file's shown name, "the patch"), `reason` says what went wrong in words,
// `error` is errno when a system call failed (0 otherwise). A `Declined`
// failure is the user's own choice (a question answered No), which callers
// report differently from an error, or not at all.
struct Failure {
  enum class Kind { Error, Declined };
  Kind kind = Kind::Error;
  std::string subject;
  std::string reason;
  int error = 0;

  static Failure Because(std::string subject, std::string reason, int error = 0) {
    return Failure{Kind::Error, std::move(subject), std::move(reason), error};
  }
  static Failure DeclinedBy(std::string subject) {
    return Failure{Kind::Declined, std::move(subject), "declined", 0};
  }
  bool declined() const { return kind == Kind::Declined; }
  // "subject: reason", or the reason alone when there is no subject.
  std::string message() const { return subject.empty() ? reason : subject + ": " + reason; }
};

// A value of type T, or an error of type E (Failure unless a subsystem's
// errors carry more, as a patch's byte offset does).
template <typename T, typename E = Failure>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, as a return value
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// An operation that gives no value: success, or its failure.
template <typename E>
class Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit, as a return value

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

// How a write of bytes into a file ended, the sync that puts them on the
// disk included: every byte written then synced (`ok`); or stopped at the
// write at `failedOffset` after `written` bytes; or every byte written and
// the sync failed (`syncFailed`), so that they may or may not be on the
// disk. `error` is errno of the failed write or sync, `reason` the same in
// words for messages to the user.
struct WriteResult {
  bool ok = false;
  std::uint32_t failedOffset = 0;
  int error = 0;
  bool syncFailed = false;
  std::size_t written = 0;
  std::string reason;
  explicit operator bool() const { return ok; }

  static WriteResult Done(std::size_t written) { return WriteResult{true, 0, 0, false, written, {}}; }
  static WriteResult StoppedAt(std::uint32_t offset, std::size_t written, const Failure& failure) {
    return WriteResult{false, offset, failure.error, false, written, failure.reason};
  }
  static WriteResult NotSynced(std::size_t written, const Failure& failure) {
    return WriteResult{false, 0, failure.error, true, written, failure.reason};
  }
};

}  // namespace trinket

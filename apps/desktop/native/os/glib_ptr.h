// Owners for what GLib hands out: a reference to a GObject, a g_malloc'd string or string vector,
// a GError. Reference-count mistakes become type errors: a function that returns a new (or
// floating) reference is wrapped with GObjectPtr::take, one that returns a borrowed pointer with
// GObjectPtr::wrap.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string_view>
#include <utility>

#include "os/result.h"

namespace kestrovale::os {

// One reference to a GObject (any type derived from it, GTK's and WebKit's included), dropped in
// the destructor. Move-only. Used on the thread that owns the object.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(other.release()) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.release();
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  // Takes over the caller's reference: a new object's, or a floating one, which is sunk so that
  // this owner holds a full reference either way.
  [[nodiscard]] static GObjectPtr take(T* object) {
    if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  // Adds a reference of its own to an object the caller only borrows.
  [[nodiscard]] static GObjectPtr wrap(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  // Hands the reference over; this owner holds none afterwards.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (T* object = release(); object != nullptr) g_object_unref(object);
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}

  T* object_ = nullptr;
};

namespace detail {
struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
struct GStrvFree {
  void operator()(char** vector) const { g_strfreev(vector); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
}  // namespace detail

// A string the callee allocated and the caller frees with g_free.
using GCharPtr = std::unique_ptr<char, detail::GFree>;
// A NULL-terminated string vector freed with g_strfreev.
using GStrvPtr = std::unique_ptr<char*, detail::GStrvFree>;
using GErrorPtr = std::unique_ptr<GError, detail::GErrorFree>;

// The Io error that carries a GError's message; `no_reason` when there is no error or it has no
// message (some libraries fail without setting one).
Error error_from(GErrorPtr error, std::string_view no_reason);

}  // namespace kestrovale::os

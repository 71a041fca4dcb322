/*
 * Checks who holds references to a GObject by giving it to an owner in an inner scope and seeing
 * whether it outlives that scope. Watch observes this through a GLib weak pointer, which adds no
 * reference and so leaves the expected counts alone. The last test covers turning a GError into an
 * Error.
 */
#include "os/glib_ptr.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrovale::os {
namespace {

// Watches an object: `alive()` turns false once it has been finalised.
class Watch {
 public:
  explicit Watch(gpointer object) : object_(object) {
    // GLib sets object_ to null through this address when the object goes away, so a Watch must
    // stay where it was built and cannot be copied.
    g_object_add_weak_pointer(G_OBJECT(object), &object_);
  }
  ~Watch() {
    // If the object outlives the watch, GLib would otherwise later write to a member that no
    // longer exists.
    if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), &object_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  bool alive() const { return object_ != nullptr; }

 private:
  gpointer object_;
};

TEST(GlibPtrTest, TakeOwnsTheNewReferenceAndDropsItOnce) {
  auto* raw = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  Watch watch(raw);
  {
    auto owner = GObjectPtr<GObject>::take(raw);
    EXPECT_EQ(owner.get(), raw);
    EXPECT_EQ(raw->ref_count, 1u);
    GObjectPtr<GObject> moved = std::move(owner);
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_TRUE(watch.alive());
  }
  EXPECT_FALSE(watch.alive());
}

TEST(GlibPtrTest, TakeSinksAFloatingReference) {
  auto* raw = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  Watch watch(raw);
  {
    auto owner = GObjectPtr<GObject>::take(raw);
    EXPECT_FALSE(g_object_is_floating(raw));
    // Sinking turns the floating reference into the owner's; adding one instead would give 2 and
    // leak the object.
    EXPECT_EQ(raw->ref_count, 1u);
  }
  EXPECT_FALSE(watch.alive());
}

TEST(GlibPtrTest, WrapAddsAReferenceOfItsOwn) {
  auto* raw = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  Watch watch(raw);
  {
    auto owner = GObjectPtr<GObject>::wrap(raw);
    EXPECT_EQ(raw->ref_count, 2u);
  }
  EXPECT_TRUE(watch.alive());
  // Drops the reference from g_object_new, the last one left after the owner released its own.
  g_object_unref(raw);
  EXPECT_FALSE(watch.alive());
}

TEST(GlibPtrTest, ErrorFromGivesTheMessageOrTheFallback) {
  GErrorPtr failed(g_error_new_literal(g_quark_from_static_string("test"), 1, "the bus went away"));
  EXPECT_EQ(error_from(std::move(failed), "no reason"), Error::io("the bus went away"));
  EXPECT_EQ(error_from(nullptr, "no reason"), Error::io("no reason"));
}

}  // namespace
}  // namespace kestrovale::os

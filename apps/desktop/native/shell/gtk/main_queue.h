// Work for the GTK main thread. Only the main thread touches GTK or WebKit objects; other threads
// post closures here. Closures run in the order they were posted, from whatever threads, which
// keeps events and channel messages in send order.
#pragma once

#include <functional>

namespace kestrovale::shell::gtk {

// Queues `fn` for the main loop. Any thread, never blocks, never runs `fn` inline. A closure that
// never runs (the loop ended first) is destroyed with the queue.
void post_to_main(std::function<void()> fn);

}  // namespace kestrovale::shell::gtk

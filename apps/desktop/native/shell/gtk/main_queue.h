// Work for the GTK main thread. Only the main thread touches GTK or WebKit objects; other threads
// post closures here. Closures run in the order they were posted, from whatever threads, which
// keeps events and channel messages in send order.
//
// All closures queued by the time the loop gets to them run in one round, one dispatch of the
// loop. A closure posted with post_batched_to_main only gathers work for the round's batch (the
// page scripts of events and channel messages); the batch's flush runs after such closures,
// before the next ordinary closure and at the end of the round, so whatever an ordinary closure
// does comes after the batched work posted before it. While rounds follow each other closely, a
// round holding only batched work starts a few milliseconds late, so that a stream of events goes
// to the page in a few evaluations; after a quiet spell, or for work posted to start at once, it
// starts at once.
#pragma once

#include <functional>

namespace kestrovale::shell::gtk {

// Queues `fn` for the main loop. Any thread, never blocks, never runs `fn` inline. A closure that
// never runs (the loop ended first) is destroyed with the queue.
void post_to_main(std::function<void()> fn);

// When a round holding batched work starts: after the batching delay while rounds follow each
// other closely (a stream of events), or at once (work someone is waiting for).
enum class BatchStart { Delayed, AtOnce };

// Queues `fn` as batched work. Any thread, never blocks, never runs `fn` inline.
void post_batched_to_main(std::function<void()> fn, BatchStart start = BatchStart::Delayed);

// Sets what hands the batched work over (main thread; empty to clear).
void set_batch_flush(std::function<void()> flush);

}  // namespace kestrovale::shell::gtk

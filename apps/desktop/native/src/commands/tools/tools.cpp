#include "src/commands/tools/tools.h"

#include <chrono>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "shell/events.h"
#include "shell/json_text.h"
#include "shell/runtime/blocking_pool.h"
#include "src/command_router.h"
#include "src/commands/tools/tools_internal.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// The threads exec_tool calls run on, from their start to their answer. A tool may block for as
// long as it runs (a terminal command for hours), so it must hold neither an event-loop worker
// nor a thread of the shared blocking pool that file and credential work of other commands waits
// for: this pool has no maximum, so every running tool has a thread of its own. Threads are kept
// for a while after a tool ends: on a new thread a quick tool costs several times what it costs on
// one that ran a tool before (read_file of a small file about half a millisecond more, most of it
// in its first path lookup). Never destroyed: a tool may still run while the process exits.
shell::runtime::BlockingPool& tool_threads() {
  static auto* const pool = new shell::runtime::BlockingPool(
      std::numeric_limits<std::size_t>::max(), std::chrono::seconds(30));
  return *pool;
}

constexpr std::string_view kToolChunkEvent = "tool-chunk";

// Sends one "tool-chunk" event {requestId, stream, data} per piece, written straight as JSON text
// and handed over together. The emitter only queues them for the pages, so the thread reading the
// command's output never waits for a page.
void emit_tool_chunks(shell::EventEmitter& events, const std::string& request_id,
                      std::string_view stream, std::span<const std::string_view> pieces) {
  std::string head = R"({"requestId":)";
  shell::append_json_text(head, json(request_id));
  head.append(R"(,"stream":)");
  shell::append_json_text(head, json(stream));
  head.append(R"(,"data":)");
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    std::string& text = texts.emplace_back();
    text.reserve(head.size() + piece.size() + piece.size() / 8 + 16);
    text.append(head);
    append_chunk_json(text, piece);
    text.push_back('}');
  }
  events.emit_texts(kToolChunkEvent, std::move(texts));
}

// Runs on a tool thread from its start, for as long as the tool runs.
CommandResult exec_tool(const Call& call) {
  // The request id only matters to terminal commands, which stream under it and can be
  // cancelled by it; it is read first all the same, as a required argument.
  auto request_id = call.arg<std::string>("requestId");
  if (!request_id.has_value()) return request_id.error();
  auto workspace = call.arg<std::string>("workspace");
  if (!workspace.has_value()) return workspace.error();
  auto name = call.arg<std::string>("name");
  if (!name.has_value()) return name.error();
  auto args = call.arg<json>("args");
  if (!args.has_value()) return args.error();

  if (is_terminal_tool(*name)) {
    auto record = args::read<RunCommandArgs>(*args);
    if (!record.has_value()) return to_tool_exec_result(invalid_args(*name, record.error()));
    const ChunkSink sink = [&call, &id = *request_id](std::string_view stream,
                                                      std::span<const std::string_view> pieces) {
      emit_tool_chunks(call.events(), id, stream, pieces);
    };
    return to_tool_exec_result(run_terminal_command(workspace::WorkspaceRoot::open(*workspace),
                                                    *record, sink, *request_id));
  }
  return to_tool_exec_result(dispatch_tool(*workspace, *name, *args));
}

// Never waits for the command to end: the run answers its own call with cancelled true.
asio::awaitable<CommandResult> cancel_tool(Call call) {
  auto request_id = call.arg<std::string>("requestId");
  if (!request_id.has_value()) co_return request_id.error();
  co_return to_tool_exec_result(cancel_command(*request_id));
}

}  // namespace

void register_tools_commands(Router& router) {
  router.add_blocking_task("exec_tool", exec_tool, tool_threads());
  router.add_task("cancel_tool", cancel_tool);
}

}  // namespace kestrovale::app::commands::tools

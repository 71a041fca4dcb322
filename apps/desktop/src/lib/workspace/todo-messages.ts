// The gateway's TODO messages applied to the TODO store. The gateway's workspace id is stored as
// given: the list shows whatever arrived last.
import { useTodoStore } from "../../stores/todo-store";
import { readText, type JsonObject } from "../gateway/gateway-message";
import { coerceTodoCategories, coerceTodoItems, coerceTodoSummary } from "./todo-items";

const TODO_ERROR = "Todo operation failed.";

const HANDLERS = new Map<string, (payload: JsonObject) => void>([
  [
    "todo.list",
    (payload) => {
      const store = useTodoStore.getState();
      store.replaceAll(
        readText(payload.workspaceId),
        coerceTodoItems(payload.todos),
        coerceTodoSummary(payload.summary),
      );
      store.setError(null);
    },
  ],
  [
    "todo.categorized",
    (payload) =>
      useTodoStore.getState().setCategories(readText(payload.workspaceId), coerceTodoCategories(payload.categories)),
  ],
  [
    "todo.fixStarted",
    (payload) => {
      const todoId = readText(payload.todoId);
      if (todoId !== null) useTodoStore.getState().startFix(todoId, readText(payload.conversationId));
    },
  ],
  [
    "todo.fixComplete",
    (payload) => useTodoStore.getState().completeFix(readText(payload.todoId), readText(payload.conversationId)),
  ],
  [
    "todo.error",
    (payload) => {
      const store = useTodoStore.getState();
      store.setScanning(false);
      store.setSyncing(false);
      store.completeFix(readText(payload.todoId), readText(payload.conversationId));
      store.setError(readText(payload.message) ?? TODO_ERROR);
    },
  ],
]);

/** Applies a TODO message of `type`; other types are ignored. */
export function handleTodoMessage(type: string, payload: JsonObject): void {
  HANDLERS.get(type)?.(payload);
}

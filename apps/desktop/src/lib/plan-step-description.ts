// A plan step's description as the user reads it: white space collapsed, and a step written as
// tool-call markup turned into the plain verb and subject of that tool call.
import { humanizeToolActivity } from "./tool-humanize";

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const stripTags = (text: string) => collapse(text.replace(/<[^>]*>/g, " "));

const TOOL_CALL = /<tool_call>/i;
const TOOL_NAME = /<tool_call>([^<\s]+)/i;
const ARG_PAIR = /<arg_key>([\s\S]*?)<\/arg_key>\s*<arg_value>([\s\S]*?)(?=<arg_key>|<\/tool_call>|$)/gi;
const PATH_VALUE =
  /<arg_key>\s*path\s*(?:<\/arg_key>)?[\s\S]*?<arg_value>([\s\S]*?)(?=<\/arg_value>|<arg_key>|<\/tool_call>|$)/i;
const FIRST_VALUE = /<arg_value>([\s\S]*?)(?=<\/arg_value>|<arg_key>|<\/tool_call>|$)/i;

function readArguments(text: string): Record<string, string> {
  const args: Record<string, string> = {};
  for (const match of text.matchAll(ARG_PAIR)) {
    const key = (match[1] ?? "").trim();
    if (key === "") continue;
    args[key] = collapse((match[2] ?? "").replace(/<\/arg_value>/gi, ""));
  }
  if (Object.keys(args).length > 0) return args;
  const path = PATH_VALUE.exec(text)?.[1] ?? FIRST_VALUE.exec(text)?.[1];
  return path === undefined ? {} : { path: collapse(path) };
}

/** The readable form of a plan step's description; "" for an empty one. */
export function formatPlanStepDescription(description: string): string {
  const text = collapse(description);
  if (text === "" || !TOOL_CALL.test(text)) return text;
  const stripped = stripTags(text);
  const toolName = TOOL_NAME.exec(text)?.[1];
  if (toolName === undefined) return stripped;
  const { verb, subject } = humanizeToolActivity(toolName, readArguments(text));
  if (verb !== "" && subject !== null && subject !== "") return `${verb} ${subject}`;
  return verb !== "" ? verb : stripped;
}

// Brainstorm questions offer lettered or numbered choices ("A) Redis"). The chat turns them into
// answers the user can pick, and paces a sequence of such questions one at a time.
import type { TimelineItem } from "../../stores/timeline-store";

export interface BrainstormChoice {
  key: string;
  label: string;
  answer: string;
}

const CHOICE_LINE = /^\s*(?:[-*•]\s*)?([A-Za-z]|\d{1,2})[).:-]\s+(.*?)\s*$/;

export function parseBrainstormChoices(content: string): { prompt: string; choices: BrainstormChoice[] } {
  const prompt: string[] = [];
  const choices: BrainstormChoice[] = [];
  for (const line of content.split(/\r?\n/)) {
    const match = CHOICE_LINE.exec(line);
    if (match === null || match[2] === undefined || match[2].trim() === "") {
      prompt.push(line);
      continue;
    }
    const key = match[1] ?? "";
    const label = match[2].trim();
    choices.push({ key, label, answer: `${key}) ${label}` });
  }
  return { prompt: prompt.join("\n").trim(), choices: choices.length >= 2 ? choices : [] };
}

function normalize(text: string): string {
  return text
    .trim()
    .toLocaleLowerCase("tr-TR")
    .replace(/^[)\].:-]+/, "")
    .replace(/[)\].:-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export function contentMatchesBrainstormChoice(content: string, choices: readonly BrainstormChoice[]): boolean {
  const text = normalize(content);
  return choices.some((choice) => {
    const key = normalize(choice.key);
    return (
      text === normalize(choice.answer) ||
      text === key ||
      text === normalize(choice.label) ||
      text.startsWith(`${key} `)
    );
  });
}

function choicesOf(item: TimelineItem): BrainstormChoice[] {
  if (item.kind !== "workflow-phase" || item.phase !== "brainstorm.question") return [];
  return parseBrainstormChoices(item.content).choices;
}

/**
 * The timeline with later choice questions held back: only the first unanswered one shows, and
 * each next one appears once the user has answered the one before it.
 */
export function visibleBrainstormSequence(items: readonly TimelineItem[]): readonly TimelineItem[] {
  const questions = items.flatMap((item) => {
    const choices = choicesOf(item);
    return choices.length > 0 ? [{ item, choices }] : [];
  });
  if (questions.length <= 1) return items;

  let answered = 0;
  for (const item of items) {
    const open = questions[answered];
    if (open === undefined) break;
    if (item.kind !== "user-text" || item.ts < open.item.ts) continue;
    if (contentMatchesBrainstormChoice(item.content, open.choices)) answered++;
  }
  const hidden = new Set(questions.slice(answered + 1).map((question) => question.item));
  return items.filter((item) => !hidden.has(item));
}

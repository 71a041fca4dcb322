// Decides whether a message typed in cascade mode is work for the agent or only conversation.
// The patterns cover English and Turkish; "\b" and "\w" are ASCII-only on purpose, so letters
// such as "ç" or "ı" count as word boundaries.
import type { DesktopUiMode } from "./ai-routing";

export type AgentIntentRoute = "chat" | "agent";

const SOCIAL_MAX_LENGTH = 80;

const SOCIAL = [
  /^(selam|selamlar|merhaba|mrb|sa|slm)(\s+(nasılsın|naber|ne haber|iyi misin|napıyorsun))?$/,
  /^(nasılsın|naber|ne haber|iyi misin|napıyorsun)$/,
  /^(hi|hello|hey|yo)(\s+(there|how are you|what's up|whats up))?$/,
  /^(how are you|what's up|whats up)$/,
  /^(thanks|thank you|teşekkürler|tesekkurler|sağ ol|sag ol|tamam|ok|okay)$/,
];

const DISCUSSION = [
  /\b(sence|ne düşünüyorsun|fikrin|fikir al|konuşalım|tartışalım|değerlendirelim)\b/,
  /\b(nasıl yaparız|nasıl ilerleyelim|hangi yaklaşım|mantıklı mı|doğru mu|riskli mi)\b/,
  /\b(yapalım mı|yapsak mı|başlayalım mı|uygulayalım mı|değiştirelim mi)\b/,
  /\b(should we|do you think|what do you think|how should we|would it be better)\b/,
  /\b(can we|could we|would you recommend|is it worth|does it make sense)\b/,
  /\b(explain|anlat|açıkla|özetle|summarize|compare|karşılaştır)\b/,
];

const EXECUTION = [
  /\b(fix|edit|implement|add|remove|delete|update|create|refactor|rewrite|run|execute|test|build|lint|typecheck|commit|push|deploy|install|wire|migrate|rename)\b/,
  /\b(read|inspect|review|analyze|open|cat|show|check)\b/,
  /\b(düzelt|duzelt|uygula|ekle|çıkar|cikar|sil|kaldır|kaldir|güncelle|guncelle|oluştur|olustur|yarat|yeniden yaz|çalıştır|calistir|test et|tara|bul|değiştir|degistir|kur|entegre et|commit at|pushla|deploy et)\b/,
  /\b(oku\w*|aç\w*|ac\w*|bak\w*|incele\w*|analiz et|kontrol et|gözden geçir|gozden gecir)\b/,
  /\b(make|change|modify)\s+.+\b(file|component|screen|api|endpoint|test|style|ui|code)\b/,
  /\b(bunu|şunu|sunu|bu işi|bu isi)\s+(yap|uygula|düzelt|duzelt|değiştir|degistir)\b/,
];

const EXECUTION_TARGET = [
  /(^|\s)(src|app|apps|packages|lib|components|hooks|stores|tests|__tests__)\/[\w./-]+/,
  /\b[\w.-]+\.(ts|tsx|js|jsx|css|scss|html|json|md|py|rs|go|swift|kt|dart|sql|sh)\b/,
  /\b(bug|hata|issue|failing test|test failure|type error|build error|compile error|crash)\b/,
  /\b(todo|fixme|workspace|repo|project|codebase|dosya|component|screen|endpoint|api)\b/,
];

const QUESTION = /(^|\s)(mi|mı|mu|mü)(\s|$)|should we|do you think|what do you think/;

function normalize(text: string): string {
  return text
    .trim()
    .toLocaleLowerCase("tr")
    .replace(/[!?.,;:()[\]{}"']/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

const anyMatch = (patterns: RegExp[], text: string) => patterns.some((p) => p.test(text));

export function classifyAgentIntent(text: string, attachments: readonly unknown[] = []): AgentIntentRoute {
  const normalized = normalize(text);
  if (normalized === "") return "chat";
  if (normalized.length <= SOCIAL_MAX_LENGTH && anyMatch(SOCIAL, normalized)) return "chat";
  const discussion = anyMatch(DISCUSSION, normalized);
  const verb = anyMatch(EXECUTION, normalized);
  const target = anyMatch(EXECUTION_TARGET, normalized);
  if (discussion && !verb) return "chat";
  if (discussion && QUESTION.test(normalized)) return "chat";
  if (verb || (target && attachments.length > 0)) return "agent";
  return "chat";
}

/** The mode a message is sent with: in cascade mode, conversation goes out as plain chat. */
export function resolveEffectiveDesktopMode(
  currentMode: DesktopUiMode,
  text: string,
  attachments: readonly unknown[] = [],
): DesktopUiMode {
  if (currentMode !== "cascade") return currentMode;
  return classifyAgentIntent(text, attachments) === "agent" ? "cascade" : "aiChat";
}

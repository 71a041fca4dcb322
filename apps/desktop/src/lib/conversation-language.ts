// The language a conversation is held in, guessed from what the user writes so that the agent
// answers in it. Signals are tested in a fixed order and the first match wins; a message without
// a signal keeps the conversation's earlier language.

const DEFAULT_LOCALE = "en";

interface LanguageSignal {
  tag: string;
  characters: RegExp | null;
  words: readonly string[];
}

const SIGNALS: readonly LanguageSignal[] = [
  {
    tag: "tr",
    characters: /[şğüöçıİŞĞÜÖÇ]/,
    words: [
      "için",
      "değil",
      "var",
      "yok",
      "yap",
      "yapalım",
      "devam",
      "tamam",
      "merhaba",
      "evet",
      "hayır",
      "lütfen",
      "teşekkür",
    ],
  },
  {
    tag: "fr",
    characters: /[àâçéèêëîïôùûüÿœÀÂÇÉÈÊËÎÏÔÙÛÜŸŒ]/,
    words: [
      "bonjour",
      "merci",
      "oui",
      "non",
      "pourquoi",
      "comment",
      "avec",
      "sans",
      "s'il vous plaît",
      "je veux",
      "peux-tu",
    ],
  },
  {
    tag: "de",
    characters: /[äöüßÄÖÜ]/,
    words: ["hallo", "bitte", "danke", "nicht", "machen", "kannst du", "warum", "wie", "und", "oder"],
  },
  {
    tag: "es",
    characters: /[áéíóúñ¿¡ÁÉÍÓÚÑ]/,
    words: ["hola", "gracias", "por favor", "quiero", "puedes", "cómo", "qué", "sí", "no", "hacer"],
  },
  {
    tag: "it",
    characters: /[àèéìíîòóùúÀÈÉÌÍÎÒÓÙÚ]/,
    words: ["ciao", "grazie", "per favore", "voglio", "puoi", "come", "cosa", "sì", "fare"],
  },
  {
    tag: "pt",
    characters: /[áàâãçéêíóôõúÁÀÂÃÇÉÊÍÓÔÕÚ]/,
    words: ["olá", "obrigado", "obrigada", "por favor", "quero", "você pode", "como", "não", "sim", "fazer"],
  },
  {
    tag: "nl",
    characters: null,
    words: ["hallo", "bedankt", "alsjeblieft", "graag", "niet", "waarom", "hoe", "maken", "doen"],
  },
  {
    tag: "pl",
    characters: /[ąćęłńóśźżĄĆĘŁŃÓŚŹŻ]/,
    words: ["cześć", "dziękuję", "proszę", "tak", "nie", "zrobić", "możesz", "jak"],
  },
  { tag: "ru", characters: /[а-яА-ЯёЁ]/, words: [] },
  { tag: "uk", characters: /[іїєґІЇЄҐ]/, words: [] },
  { tag: "el", characters: /[\u0370-\u03FF]/, words: [] },
  { tag: "ja", characters: /[\u3040-\u309F\u30A0-\u30FF]/, words: [] },
  { tag: "ko", characters: /[\uAC00-\uD7AF]/, words: [] },
  { tag: "zh", characters: /[\u4E00-\u9FFF]/, words: [] },
  { tag: "th", characters: /[\u0E00-\u0E7F]/, words: [] },
  { tag: "vi", characters: /[ăâđêôơưĂÂĐÊÔƠƯ]/, words: [] },
  { tag: "hi", characters: /[\u0900-\u097F]/, words: [] },
];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A word counts only where it is not part of a longer run of ASCII word characters; accented
// letters next to it are boundaries.
const WORD_PATTERNS = new Map(
  SIGNALS.map((signal) => [
    signal.tag,
    signal.words.map((word) => new RegExp(`(?<![A-Za-z0-9_])${escapeRegExp(word)}(?![A-Za-z0-9_])`, "i")),
  ]),
);

function matches(signal: LanguageSignal, text: string): boolean {
  if (signal.characters?.test(text) === true) return true;
  return (WORD_PATTERNS.get(signal.tag) ?? []).some((pattern) => pattern.test(text));
}

/** A BCP 47 tag in canonical form; a broken one is cut to its language, anything else is "en". */
export function normalizeLocale(value: unknown): string {
  if (typeof value !== "string") return DEFAULT_LOCALE;
  try {
    const [canonical] = Intl.getCanonicalLocales(value);
    if (canonical !== undefined) return canonical;
  } catch {
    // Not a valid tag: fall through to its language part.
  }
  const language = (value.split(/[-_]/)[0] ?? "").trim().toLowerCase();
  return /^[a-z]{2,3}$/.test(language) ? language : DEFAULT_LOCALE;
}

function browserLanguage(): string | undefined {
  if (typeof navigator === "undefined") return undefined;
  return navigator.languages?.[0] ?? navigator.language;
}

/** The conversation's language after `text`, given the language it had before. */
export function detectConversationLocale(text: string, previous?: string | null): string {
  const trimmed = text.trim();
  const hasPrevious = previous !== undefined && previous !== null && previous !== "";
  if (trimmed === "") return hasPrevious ? normalizeLocale(previous) : DEFAULT_LOCALE;
  const signal = SIGNALS.find((candidate) => matches(candidate, trimmed));
  if (signal !== undefined) return signal.tag;
  if (hasPrevious) return normalizeLocale(previous);
  // eslint-disable-next-line no-control-regex
  if (/^[\x00-\x7F]*$/.test(trimmed)) return DEFAULT_LOCALE;
  return normalizeLocale(browserLanguage());
}

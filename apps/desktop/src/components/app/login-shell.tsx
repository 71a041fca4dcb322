// The login screen as static markup, drawn when the page is built and written into the main
// window's page: the window paints it as soon as the page and its style sheet are in, before any
// script has run, and React's first render puts the live screen in its place, drawn the same.
import { renderToStaticMarkup } from "react-dom/server";

import { LoginScreen } from "../LoginScreen";

const idle = () => Promise.resolve();

/**
 * The markup of the login screen as the main window first shows it (every way in offered), with
 * `inert` on its outer element: nothing can be typed, focused or submitted before the live screen
 * replaces it.
 */
export function loginShellMarkup(): string {
  const markup = renderToStaticMarkup(
    <LoginScreen onSubmit={idle} onSignUp={idle} onOAuth={idle} onForgotPassword={idle} />,
  );
  if (!markup.startsWith("<main ")) throw new Error("the login screen no longer starts with its <main> element");
  return `<main inert=""${markup.slice("<main".length)}`;
}

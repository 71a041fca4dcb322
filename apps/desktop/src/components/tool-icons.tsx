// One line icon per kind of tool call, drawn like the window chrome's icons.
import type { ReactElement } from "react";

import { FolderIcon, Icon, TerminalIcon, type IconProps } from "./icons";

const BranchIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx={4.5} cy={3.5} r={1.5} />
    <circle cx={4.5} cy={12.5} r={1.5} />
    <circle cx={11.5} cy={5} r={1.5} />
    <path d="M4.5 5v6M11.5 6.5c0 3-7 2.5-7 4.5" />
  </Icon>
);
const FilePlusIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M9 2H4v12h8V5z" />
    <path d="M9 2v3h3M8 7.5v4M6 9.5h4" />
  </Icon>
);
const FilePenIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M8 14H4V2h5l3 3v2.5" />
    <path d="M9 2v3h3M8.5 13.5l.4-1.9 4-4a1 1 0 0 1 1.5 1.5l-4 4z" />
  </Icon>
);
const FileTrashIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M9 2H4v12h8V5z" />
    <path d="M9 2v3h3M6 8h4M6.8 8l.3 4h1.8l.3-4" />
  </Icon>
);
const FileReadIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M9 2H4v12h8V5z" />
    <path d="M9 2v3h3" />
    <path d="M5.5 10s1-1.6 2.5-1.6 2.5 1.6 2.5 1.6-1 1.6-2.5 1.6-2.5-1.6-2.5-1.6z" />
  </Icon>
);
const MagnifierIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx={7} cy={7} r={4} />
    <path d="M10 10l3.5 3.5" />
  </Icon>
);
const WrenchIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M10.5 2.2a3.3 3.3 0 0 0-3.9 4.3L2.4 10.7a1.3 1.3 0 0 0 1.9 1.9l4.2-4.2a3.3 3.3 0 0 0 4.3-3.9l-2 2-1.9-.5-.5-1.9z" />
  </Icon>
);

const ICONS: Record<string, (p: IconProps) => ReactElement> = {
  create_file: FilePlusIcon,
  update_file: FilePenIcon,
  insert_at_line: FilePenIcon,
  search_replace: FilePenIcon,
  delete_file: FileTrashIcon,
  delete_directory: FileTrashIcon,
  read_file: FileReadIcon,
  get_file_info: FileReadIcon,
  list_files: FileReadIcon,
  file_exists: FileReadIcon,
  create_directory: FolderIcon,
  search_in_files: MagnifierIcon,
  execute_command: TerminalIcon,
  run_command: TerminalIcon,
  run_terminal_command: TerminalIcon,
};

/** The icon of a tool; `props` override the drawing's defaults. */
export function iconForTool(toolName: string, props: IconProps = {}): ReactElement {
  const Drawn = toolName.startsWith("git_")
    ? BranchIcon
    : Object.hasOwn(ICONS, toolName)
      ? (ICONS[toolName] ?? WrenchIcon)
      : WrenchIcon;
  return <Drawn {...props} />;
}

export { workspaceIdOf } from "../workspace-identity";

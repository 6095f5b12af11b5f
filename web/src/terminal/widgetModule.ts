// The terminal widget's own script: the widget and its fitting add-on, built into an asset
// of their own (build.mjs) that the page loads on demand (widgetLoader.ts), so that a start
// whose first view has no terminal neither parses nor runs it.
export { FitAddon } from "@xterm/addon-fit";
export { Terminal } from "@xterm/xterm";

// Mounts the page's frame into the element with id "root".
import { render } from "preact";
import { App } from "./app/App";

const root = document.getElementById("root");
if (root) render(<App />, root);

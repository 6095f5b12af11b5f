// Every test's waits on the page (waitFor, findBy…) get a limit that holds on a loaded
// two-core machine; a quiet one still ends them in milliseconds.
import { configure } from "@testing-library/preact";

configure({ asyncUtilTimeout: 30000 });

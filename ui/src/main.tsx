import { StrictMode } from "react";
import { hydrateRoot } from "react-dom/client";
import "./fonts.css";
import "./styles.css";
import App from "./App";

// The document already shows the loading screen that App starts with: React adopts its elements
// rather than drawing them anew, so nothing flashes or jumps when the script takes over.
hydrateRoot(
  document.getElementById("root")!,
  <StrictMode>
    <App />
  </StrictMode>,
);

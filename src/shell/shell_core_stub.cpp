// Placeholder until the headless runner lands.

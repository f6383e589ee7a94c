#pragma once
// Every modal interaction goes through this interface, so tests can answer the prompts.

// The commands of raykite's command table as controls: values checked against their
// field's rule before anything is posted, buttons for the others, raykite's replies in the
// log pane.
"use strict";

import { callApi, $, logLine } from "./common.js";

let commands = [];
let loggedCommand = null;

function checkValue(command, text) {
  const typed = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(typed)) {
    return `${command.name}: "${text}" is not a number`;
  }
  const value = Number(typed);
  const rule = command.rule;
  const unit = command.unit ? " " + command.unit : "";
  if (rule.above_min && !(value > rule.min)) {
    return `${command.name}: a velocity must be above ${rule.min}${unit} (${typed})`;
  }
  if (rule.whole && !Number.isInteger(value)) {
    return `${command.name}: ${typed} is not a whole number${unit}`;
  }
  if (!(value >= rule.min && value <= rule.max)) {
    return `${command.name}: ${typed}${unit} is outside ${rule.min} to ${rule.max}${unit}, the range of its field`;
  }
  return "";
}

function showRefusal(message) {
  $("refusal").textContent = message;
  if (message) logLine(message + " (refused in the page, nothing posted)", "refused");
}

export async function post(name, value) {
  const body = value === undefined ? { name } : { name, value };
  showRefusal("");
  try {
    const { ok, answer } = await callApi("POST", "/api/command", body);
    if (!ok) {
      $("refusal").textContent = answer.error;
      logLine(answer.error, "refused");
    }
    for (const warning of answer.warnings || []) logLine(`${name}: warning: ${warning}`, "refused");
  } catch (error) {
    logLine(`${name}: ${error}`, "refused");
  }
}

function postChecked(command, input) {
  const problem = checkValue(command, input.value);
  input.classList.toggle("refused", problem !== "");
  $("value-" + command.name + "-why").textContent = problem;
  if (problem) {
    showRefusal(problem);
    return;
  }
  post(command.name, input.value.trim());
}

function button(command, label) {
  const b = document.createElement("button");
  b.textContent = label || command.name;
  b.title = command.summary;
  b.dataset.command = command.name;
  b.addEventListener("click", () => post(command.name));
  return b;
}

function buildControls() {
  const values = $("value-commands");
  for (const command of commands) {
    if (command.rule) {
      const row = document.createElement("div");
      row.className = "command";
      row.title = command.summary;
      const label = document.createElement("label");
      label.textContent = command.name;
      const input = document.createElement("input");
      input.id = "value-" + command.name;
      input.inputMode = "decimal";
      label.htmlFor = input.id;
      input.addEventListener("keydown", (e) => { if (e.key === "Enter") postChecked(command, input); });
      input.addEventListener("input", () => {
        input.classList.remove("refused");
        why.textContent = "";
      });
      const unit = document.createElement("span");
      unit.textContent = command.unit;
      const set = document.createElement("button");
      set.textContent = "set";
      set.dataset.command = command.name;
      set.addEventListener("click", () => postChecked(command, input));
      row.append(label, input, unit, set);
      values.append(row);
      const why = document.createElement("div");
      why.className = "why";
      why.id = input.id + "-why";
      values.append(why);
    } else if (/^(pan|zoom|redraw)/.test(command.name)) {
      $("window-commands").append(button(command));
    } else if (/^(save|quit)/.test(command.name)) {
      $("file-commands").append(button(command));
    } else {
      $("step-commands").append(button(command));
    }
  }
}

export function logCommand(state) {
  const c = state.last_command;
  if (!c) return;
  const key = `${c.number} ${c.taken_unix_s}`;
  if (key === loggedCommand) return;
  loggedCommand = key;
  // A step of a route (a fit's values, an undo, another front end's restore) says which.
  const route = c.route ? `  (${c.route.holder}'s ${c.route.kind}, step ${c.route.step} of ${c.route.of})` : "";
  logLine(`> ${c.name || c.number}${route}${c.refused ? "  (refused)" : ""}`, c.refused ? "command-line refused" : "command-line");
  for (const line of c.lines) logLine(line);
}

export async function loadCommands() {
  const { ok, answer } = await callApi("GET", "/api/commands");
  if (!ok) throw new Error(`the command table: ${answer.error}`);
  commands = answer;
  buildControls();
}

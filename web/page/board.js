// The alarm board: the open alarms from the service's live stream, filtered, sorted and
// acknowledged or muted by the person logged in. Texts from the devices are only ever set
// as text, never as markup.
"use strict";

(function () {
  const token = document.querySelector('meta[name="korvane-token"]').content;
  const alarms = new Map();   // id -> alarm as the service sends it
  const selected = new Set();  // ids
  let mutes = [];
  let skew = 0;               // the service's clock minus ours, in ms
  let stream = null;
  let renderQueued = false;

  const $ = (id) => document.getElementById(id);
  const rows = $("rows");

  // --- State of an alarm --------------------------------------------------------------

  function pattern(text) {
    const escaped = text.replace(/[.+^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*").replace(/\?/g, ".");
    return new RegExp("^" + escaped + "$");
  }

  function deviceAddress(ip) {
    // A device watchdog's alarm names "address:port".
    const m = /^(\d+\.\d+\.\d+\.\d+):\d+$/.exec(ip);
    return m ? m[1] : ip;
  }

  function mutedBy(alarm) {
    return mutes.find((m) => (m.rule !== undefined ? m.rule === alarm.rule
                                                     : pattern(m.device).test(deviceAddress(alarm.ip))));
  }

  const stateRank = { ESCALATED: 0, ALARM: 1, MUTED: 2, ACKNOWLEDGED: 3 };

  function stateOf(alarm) {
    if (alarm.acknowledged) return "ACKNOWLEDGED";
    if (mutedBy(alarm)) return "MUTED";
    if (alarm.escalations > 0) return "ESCALATED";
    return "ALARM";
  }

  function serverNow() {
    return Date.now() + skew;
  }

  function ageText(alarm) {
    let s = Math.max(0, Math.floor((serverNow() - Date.parse(alarm.firstSeen)) / 1000));
    if (s < 60) return s + " s";
    const m = Math.floor(s / 60);
    if (m < 60) return m + " min";
    const h = Math.floor(m / 60);
    if (h < 48) return h + " h " + (m % 60) + " min";
    return Math.floor(h / 24) + " d " + (h % 24) + " h";
  }

  function untilText(iso) {
    if (!iso) return "until clear";
    const d = new Date(iso);
    return "until " + d.toLocaleString([], { dateStyle: "short", timeStyle: "short" });
  }

  // --- Rendering -----------------------------------------------------------------------

  function cell(row, cls, label, text, small) {
    const td = document.createElement("td");
    if (cls) td.className = cls;
    if (label) td.dataset.label = label;
    td.textContent = text;
    if (small) {
      const s = document.createElement("small");
      s.textContent = small;
      td.appendChild(s);
    }
    row.appendChild(td);
    return td;
  }

  function rowOf(alarm) {
    const state = stateOf(alarm);
    const tr = document.createElement("tr");
    tr.dataset.id = alarm.id;
    tr.className = "s-" + state.toLowerCase() + (selected.has(alarm.id) ? " selected" : "");
    const pick = cell(tr, "pick", "", "");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "select";
    box.checked = selected.has(alarm.id);
    box.setAttribute("aria-label", "Select alarm " + alarm.id);
    pick.appendChild(box);
    const st = cell(tr, "state", "", "");
    const badge = document.createElement("span");
    badge.textContent = state;
    st.appendChild(badge);
    cell(tr, "rule", "Rule", alarm.ruleName || ("rule " + alarm.rule));
    cell(tr, "device", "Device", alarm.device || alarm.ip, alarm.device ? alarm.ip : "");
    cell(tr, "source", "Source", alarm.source);
    cell(tr, "value num", "Value", (alarm.value || "") + (alarm.unit ? " " + alarm.unit : ""));
    cell(tr, "age num", "Age", ageText(alarm));
    cell(tr, "count num", "Count", String(alarm.count));
    const ack = cell(tr, "ack", "Ack", alarm.acknowledged ? alarm.ackBy : "",
                     alarm.acknowledged ? (alarm.ackComment ? alarm.ackComment + ", " : "") + untilText(alarm.ackUntil) : "");
    if (!alarm.acknowledged) ack.dataset.label = "";
    const actions = cell(tr, "actions", "", "");
    const ackButton = document.createElement("button");
    ackButton.type = "button";
    ackButton.className = "small ack-one";
    ackButton.textContent = "Acknowledge";
    const muteButton = document.createElement("button");
    muteButton.type = "button";
    muteButton.className = "small mute-one";
    muteButton.textContent = "Mute";
    actions.append(ackButton, " ", muteButton);
    return tr;
  }

  function visible() {
    const words = $("filter").value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const list = [];
    for (const alarm of alarms.values()) {
      const state = stateOf(alarm);
      const text = [state, alarm.ruleName, alarm.device, alarm.ip, alarm.mac, alarm.source,
                    alarm.value, alarm.ackBy, alarm.ackComment, String(alarm.id)]
        .join(" ").toLowerCase();
      if (words.every((w) => text.includes(w))) list.push({ alarm, state });
    }
    const order = $("sort").value;
    const first = (e) => Date.parse(e.alarm.firstSeen);
    list.sort((a, b) => {
      if (order === "state" && stateRank[a.state] !== stateRank[b.state]) {
        return stateRank[a.state] - stateRank[b.state];
      }
      return order === "age-old" ? first(a) - first(b) : first(b) - first(a);
    });
    return list.map((e) => e.alarm);
  }

  function render() {
    renderQueued = false;
    for (const id of [...selected]) if (!alarms.has(id)) selected.delete(id);
    const list = visible();
    const fragment = document.createDocumentFragment();
    for (const alarm of list) fragment.appendChild(rowOf(alarm));
    rows.replaceChildren(fragment);
    const open = alarms.size;
    $("count").textContent = open + " open";
    $("count").classList.toggle("none", open === 0);
    $("empty").hidden = list.length > 0;
    $("empty").textContent = open === 0 ? "No open alarms." : "No alarm matches the filter.";
    $("ack-selected").textContent = "Acknowledge (" + selected.size + ")";
    $("ack-selected").disabled = selected.size === 0;
    $("select-all").checked = list.length > 0 && list.every((a) => selected.has(a.id));
    renderMutes();
    document.body.dataset.rendered = String(Date.now());
  }

  function renderMutes() {
    const box = $("mutes");
    box.replaceChildren();
    box.hidden = mutes.length === 0;
    if (!mutes.length) return;
    box.append("Muted: ");
    for (const m of mutes) {
      const span = document.createElement("span");
      span.textContent = (m.rule !== undefined ? "rule " + m.rule : "device " + m.device) +
        " " + untilText(m.until) + (m.comment ? " (" + m.comment + ")" : "");
      box.appendChild(span);
    }
  }

  // Changes that arrive together are shown together (a timer, not an animation frame: a page
  // in the background still keeps up).
  function queueRender() {
    if (!renderQueued) {
      renderQueued = true;
      setTimeout(render, 0);
    }
  }

  function refreshAges() {
    for (const tr of rows.children) {
      const alarm = alarms.get(Number(tr.dataset.id));
      if (alarm) tr.querySelector(".age").textContent = ageText(alarm);
    }
  }

  // --- Live stream ---------------------------------------------------------------------

  function takeTime(data) {
    skew = Date.parse(data.now) - Date.now();
  }

  function connect() {
    stream = new EventSource("/events");
    stream.addEventListener("open", () => setLive(true));
    stream.addEventListener("snapshot", (e) => {
      const data = JSON.parse(e.data);
      takeTime(data);
      alarms.clear();
      for (const a of data.alarms) alarms.set(a.id, a);
      mutes = data.mutes;
      setLive(true);
      render();
    });
    stream.addEventListener("changes", (e) => {
      const data = JSON.parse(e.data);
      takeTime(data);
      for (const a of data.alarms) alarms.set(a.id, a);
      for (const id of data.gone) alarms.delete(id);
      if (data.mutes) mutes = data.mutes;
      queueRender();
    });
    stream.addEventListener("expired", () => loggedOut());
    stream.addEventListener("error", () => {
      setLive(false);
      // A stream the service refused (the session ended) is not tried again by the browser.
      if (stream.readyState === EventSource.CLOSED) checkSession();
    });
  }

  function setLive(on) {
    $("live").textContent = on ? "live" : "reconnecting";
    $("live").className = "live " + (on ? "on" : "off");
  }

  function loggedOut() {
    if (stream) stream.close();
    location.replace("/");
  }

  async function checkSession() {
    const answer = await fetch("/board.css", { cache: "no-store" }).catch(() => null);
    if (answer && answer.status === 401) return loggedOut();
    setTimeout(connect, 3000);
  }

  // --- Requests ------------------------------------------------------------------------

  async function post(path, fields) {
    let answer;
    try {
      answer = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded", "X-Korvane-Token": token },
        body: new URLSearchParams(fields),
      });
    } catch (error) {
      return show("The service did not answer.", true);
    }
    if (answer.status === 401) return loggedOut();
    const result = await answer.json().catch(() => ({ ok: false, text: "HTTP " + answer.status }));
    show(result.text, !result.ok);
    return result.ok;
  }

  function show(text, error) {
    const status = $("status");
    status.textContent = text;
    status.className = "status" + (error ? " error" : "");
  }

  let ackIds = [];
  function openAck(ids) {
    ackIds = ids;
    $("ack-title").textContent = ids.length === 1 ? "Acknowledge alarm " + ids[0]
                                                  : "Acknowledge " + ids.length + " alarms";
    $("ack-comment").value = "";
    $("ack-dialog").showModal();
    $("ack-comment").focus();
  }

  let muteAlarm = null;
  function openMute(alarm) {
    muteAlarm = alarm;
    $("mute-rule").textContent = "rule " + alarm.rule + (alarm.ruleName ? " \u201C" + alarm.ruleName + "\u201D" : "");
    $("mute-device").textContent = "device " + deviceAddress(alarm.ip);
    $("mute-comment").value = "";
    $("mute-dialog").showModal();
  }

  function checked(name) {
    return document.querySelector('input[name="' + name + '"]:checked').value;
  }

  // --- Wiring --------------------------------------------------------------------------

  rows.addEventListener("click", (e) => {
    const tr = e.target.closest("tr");
    if (!tr) return;
    const id = Number(tr.dataset.id);
    if (e.target.classList.contains("select")) {
      if (e.target.checked) selected.add(id); else selected.delete(id);
      render();
    } else if (e.target.classList.contains("ack-one")) {
      openAck([id]);
    } else if (e.target.classList.contains("mute-one")) {
      openMute(alarms.get(id));
    }
  });
  $("select-all").addEventListener("change", (e) => {
    for (const alarm of visible()) {
      if (e.target.checked) selected.add(alarm.id); else selected.delete(alarm.id);
    }
    render();
  });
  $("ack-selected").addEventListener("click", () => openAck([...selected]));
  $("ack-cancel").addEventListener("click", () => $("ack-dialog").close());
  $("ack-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    $("ack-dialog").close();
    const ok = await post("/api/ack", { ids: ackIds.join(","), comment: $("ack-comment").value,
                                        for: checked("ack-for") });
    if (ok) for (const id of ackIds) selected.delete(id);
    render();
  });
  $("mute-cancel").addEventListener("click", () => $("mute-dialog").close());
  $("mute-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    $("mute-dialog").close();
    const what = checked("mute-what");
    const fields = { for: checked("mute-for"), comment: $("mute-comment").value };
    if (what === "rule") fields.rule = muteAlarm.rule; else fields.device = deviceAddress(muteAlarm.ip);
    await post("/api/mute", fields);
  });
  $("filter").addEventListener("input", queueRender);
  $("sort").addEventListener("change", render);
  $("logout").addEventListener("click", async () => {
    await post("/logout", {});
    loggedOut();
  });

  setInterval(refreshAges, 1000);
  connect();
})();

// Built-in page used when the interface was not built: asks the backend who
// it is and shows the reply.
const handler = window.webkit?.messageHandlers?.corvane;
const token = new URLSearchParams(location.search).get("token") ?? "";

async function invoke(name, args = {}) {
  if (handler) return JSON.parse(await handler.postMessage({ cmd: name, args }));
  const res = await fetch("/invoke/" + name, {
    method: "POST",
    headers: { "X-Corvane-Token": token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (!body.ok) throw body.error;
  return body.value;
}

const out = document.getElementById("info");
invoke("app_info")
  .then((info) => (out.textContent = JSON.stringify(info, null, 2)))
  .catch((e) => (out.textContent = String(e?.message ?? e)));

// Checks every object in the given YAML files against Kubernetes' own API
// schemas (from the npm package kubernetes-models, which compiles the
// OpenAPI definitions of Kubernetes 1.3x into validators): types, required
// fields and allowed values. Then what the Deployment promises its operators.
// Exits 77 when the packages are not installed.
//
// Usage: node kubernetes_manifests_test.mjs MODULES-DIRECTORY FILE.yaml...
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [modules, ...files] = process.argv.slice(2);
// The models' package exports its files for import only, each by its path.
const load = async (name) => {
  const resolved = name.startsWith("kubernetes-models/")
    ? path.join(modules, "node_modules", `${name}.js`)
    : createRequire(path.join(modules, "package.json")).resolve(name);
  return import(pathToFileURL(resolved).href);
};
let yaml;
try {
  yaml = await load("yaml");
  await load("kubernetes-models/apps/v1/Deployment");
} catch (error) {
  console.log(`skipped: kubernetes-models and yaml are not installed in ${modules} (${error.message.split("\n")[0]})`);
  process.exit(77);
}

const failures = [];
const objects = [];
for (const file of files) {
  for (const document of yaml.parseAllDocuments(readFileSync(file, "utf8"))) {
    if (document.errors.length) {
      failures.push(`${file}: ${document.errors[0].message}`);
      continue;
    }
    const object = document.toJS();
    const [group, version] = object.apiVersion.includes("/") ? object.apiVersion.split("/") : ["", object.apiVersion];
    let model;
    try {
      model = (await load(`kubernetes-models/${group ? group + "/" : ""}${version}/${object.kind}`))[object.kind];
    } catch {
      failures.push(`${file}: no schema for ${object.apiVersion} ${object.kind}`);
      continue;
    }
    try {
      new model(object).validate();
      objects.push(object);
      console.log(`valid: ${file}: ${object.apiVersion} ${object.kind} ${object.metadata.name}`);
    } catch (error) {
      failures.push(`${file}: ${object.kind}: ${error.message}`);
    }
  }
}

const check = (condition, what) => {
  if (!condition) failures.push(what);
};
const byKind = Object.fromEntries(objects.map((object) => [object.kind, object]));
for (const kind of ["Deployment", "Service", "HorizontalPodAutoscaler", "PodDisruptionBudget"]) {
  check(byKind[kind], `no ${kind}`);
}
// An object's desired state, under the field name Kubernetes gives it (its
// first letter escaped, as the manifests write it).
const desired = (object) => object?.["\u0073pec"];
const deployment = byKind.Deployment;
if (deployment) {
  const rollout = desired(deployment);
  const pod = desired(rollout.template);
  const container = pod.containers[0];
  const labels = rollout.template.metadata.labels;
  const selects = (selector) => Object.entries(selector).every(([key, value]) => labels[key] === value);
  check(rollout.replicas === 2, "the Deployment runs 2 replicas");
  check(selects(rollout.selector.matchLabels), "the Deployment selects its own pods");
  check(pod.securityContext.runAsNonRoot === true, "runAsNonRoot");
  check(pod.securityContext.seccompProfile?.type === "RuntimeDefault", "seccompProfile RuntimeDefault");
  check(container.securityContext.readOnlyRootFilesystem === true, "readOnlyRootFilesystem");
  check(container.securityContext.allowPrivilegeEscalation === false, "no privilege escalation");
  check(JSON.stringify(container.securityContext.capabilities?.drop) === '["ALL"]', "all capabilities dropped");
  // After SIGTERM the service keeps answering for its stop delay while the
  // endpoints are taken out, then answers what is under way for 5 s more.
  const args = container.args ?? [];
  const delayAt = args.indexOf("--stop-delay");
  const stopDelay = delayAt >= 0 ? Number(args[delayAt + 1]) : 0;
  check(stopDelay >= 2, "a stop delay of a few seconds for the endpoints to be taken out");
  check(pod.terminationGracePeriodSeconds >= stopDelay + 5 + 5, "a grace period longer than the stop delay and the drain");
  // Link previews need an absolute address for their picture, which the
  // service takes from --public-url alone, never from a Host header.
  const publicUrl = args[args.indexOf("--public-url") + 1] ?? "";
  check(args.includes("--public-url") && /^https?:\/\/[^/]/.test(publicUrl), "--public-url for link previews");
  check(container.readinessProbe?.httpGet?.path === "/healthz", "readiness on /healthz");
  check(container.livenessProbe?.httpGet?.path === "/healthz", "liveness on /healthz");
  // A port named where the container declares no such name leaves the probe
  // failing and the Service without endpoints; the schemas let it through.
  const declared = new Set((container.ports ?? []).map((port) => port.name));
  const named = [container.readinessProbe?.httpGet?.port, container.livenessProbe?.httpGet?.port,
                 ...(desired(byKind.Service)?.ports ?? []).map((port) => port.targetPort)];
  for (const port of named.filter((port) => typeof port === "string")) {
    check(declared.has(port), `the port named ${port} is declared by the container`);
  }
  // Spread over the nodes, softly: a hard rule leaves a drained node's pod
  // unscheduled on a two-node cluster.
  const spread = (pod.topologySpreadConstraints ?? []).find((rule) => rule.topologyKey === "kubernetes.io/hostname");
  check(spread?.labelSelector?.matchLabels && selects(spread.labelSelector.matchLabels) && spread.maxSkew === 1,
        "the pods spread over the nodes (topologySpreadConstraints on kubernetes.io/hostname)");
  check(spread?.whenUnsatisfiable === "ScheduleAnyway", "the spread over the nodes does not block a drain");
  for (const kind of ["requests", "limits"]) {
    check(container.resources?.[kind]?.cpu && container.resources?.[kind]?.memory, `CPU and memory ${kind}`);
  }
  if (byKind.Service) check(selects(desired(byKind.Service).selector), "the Service selects the Deployment's pods");
  if (byKind.PodDisruptionBudget) check(selects(desired(byKind.PodDisruptionBudget).selector.matchLabels),
                                         "the PodDisruptionBudget selects the Deployment's pods");
  const autoscaling = desired(byKind.HorizontalPodAutoscaler);
  const target = autoscaling?.scaleTargetRef;
  check(target?.kind === "Deployment" && target?.name === deployment.metadata.name, "the autoscaler scales the Deployment");
  check(autoscaling?.metrics?.[0]?.resource?.name === "cpu", "the autoscaler follows CPU");
}

if (failures.length) {
  for (const failure of failures) console.log(`FAILED: ${failure}`);
  process.exit(1);
}
console.log(`${objects.length} objects valid against Kubernetes' schemas`);

/*
 * Each overload binds the JSON keys of one GitHub reply to the members of its record, then lets
 * the reader walk the node and returns the reader's status. The bindings refer to the members of
 * out directly, so the caller's record is filled in place. The same keys are listed by json_fields
 * in the header, so a key added or renamed has to change in both places to keep them in step.
 */
#include "github/records.h"

namespace mendrel::github {

// Success alone does not mean that a code was granted: a refusal that carries just error reads as
// well and leaves device_code empty, so callers have to test the members.
Status read_json(const json::Node& node, GitHubDeviceCodeResponse& out) {
  return json::RecordReader("GitHubDeviceCodeResponse")
      .optional("device_code", out.device_code)
      .optional("error", out.error)
      .optional("error_description", out.error_description)
      .optional("expires_in", out.expires_in)
      .optional("interval", out.interval)
      .optional("user_code", out.user_code)
      .optional("verification_uri", out.verification_uri)
      .read(node);
}

// While the user has not approved yet, the endpoint answers with error set and no access_token,
// which still reads as a valid record.
Status read_json(const json::Node& node, GitHubTokenResponse& out) {
  return json::RecordReader("GitHubTokenResponse")
      .optional("access_token", out.access_token)
      .optional("error", out.error)
      .optional("error_description", out.error_description)
      .optional("interval", out.interval)
      .read(node);
}

Status read_json(const json::Node& node, GitHubUserResponse& out) {
  return json::RecordReader("GitHubUserResponse")
      .optional("avatar_url", out.avatar_url)
      .optional("html_url", out.html_url)
      .optional("id", out.id)
      .optional("login", out.login)
      .optional("name", out.name)
      .read(node);
}

Status read_json(const json::Node& node, GitHubOwner& out) {
  return json::RecordReader("GitHubOwner").optional("login", out.login).read(node);
}

Status read_json(const json::Node& node, GitHubRepositoryResponse& out) {
  return json::RecordReader("GitHubRepositoryResponse")
      .optional("clone_url", out.clone_url)
      .optional("html_url", out.html_url)
      .optional("name", out.name)
      .optional("owner", out.owner)
      .optional("private", out.is_private)
      .read(node);
}

Status read_json(const json::Node& node, GitHubObjectRef& out) {
  return json::RecordReader("GitHubObjectRef").required("sha", out.sha).read(node);
}

Status read_json(const json::Node& node, GitHubRefResponse& out) {
  return json::RecordReader("GitHubRefResponse").required("object", out.object).read(node);
}

Status read_json(const json::Node& node, GitHubTreeRef& out) {
  return json::RecordReader("GitHubTreeRef").required("sha", out.sha).read(node);
}

// Both keys are required, so a commit lacking its tree fails here and not later at an empty sha.
Status read_json(const json::Node& node, GitHubCommitResponse& out) {
  return json::RecordReader("GitHubCommitResponse")
      .required("sha", out.sha)
      .required("tree", out.tree)
      .read(node);
}

Status read_json(const json::Node& node, GitHubTreeResponse& out) {
  return json::RecordReader("GitHubTreeResponse").required("sha", out.sha).read(node);
}

Status read_json(const json::Node& node, GitHubBlobResponse& out) {
  return json::RecordReader("GitHubBlobResponse").required("sha", out.sha).read(node);
}

}  // namespace mendrel::github

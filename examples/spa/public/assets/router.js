// A client-side router: every address is drawn by this script from one
// index.html, so a deep link such as /about/team needs the host to answer
// unknown paths with index.html (the "spa" setting of the project file).
(function () {
  var views = {
    "/": "Home: pick a page above.",
    "/about/team": "The team: routed in the browser, not found as a file.",
  };

  function render() {
    var path = window.location.pathname;
    var view = document.getElementById("view");
    view.textContent = views[path] || "No view for " + path;
    view.setAttribute("data-route", path);
  }

  document.addEventListener("click", function (event) {
    var link = event.target.closest("a[data-link]");
    if (!link) return;
    event.preventDefault();
    window.history.pushState({}, "", link.getAttribute("href"));
    render();
  });
  window.addEventListener("popstate", render);
  render();
})();

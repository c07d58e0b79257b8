// Renders the greeting, so a browser shows that scripts load and run.
(function () {
  var greeting = document.getElementById("greeting");
  var served = window.location.host + window.location.pathname;
  greeting.textContent = "Rendered by app.js, served from " + served;
})();

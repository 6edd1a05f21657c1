// Mozilla User Preferences

user_pref("browser.startup.homepage", "about:home");
user_pref("network.proxy.http", "proxy.lan");
user_pref("network.proxy.http_port", 8080);
user_pref("network.proxy.type", 0);
